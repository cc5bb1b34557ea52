// The command protocol against the simulated instrument on the test's clock: command lines,
// interrupt rounds of every kind, replies framed from the echo or ACK to the prompt, refusals,
// silence and slow talkers; then one pass over quillet-sim on a pty and on TCP.
#include "LinkCatalog.h"
#include "LinkPeers.h"
#include "SimPort.h"
#include "ksPackets.h"
#include <QTimer>

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {
// The ASCII negative-acknowledge byte. GetResponse's string form returns it alone when the
// instrument refuses a command, or when it stays silent until the time-out, as the checks below
// compare.
constexpr char NAK = 21;

// The simulator, an instrument defined from the shipped catalog and connected to it.
struct TProtocolLink {
  // Members are built in declaration order and destroyed in reverse, so the clock, dialog and
  // catalog scopes exist before the simulator and instrument and outlive them.
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim;
  TksInstrument I;
  // Defines the instrument from the catalog entry the profile names, on the simulator's port, then
  // connects. EXPECT rather than ASSERT lets the test go on and report LastError if the connection
  // fails.
  explicit TProtocolLink(TSimProfile Profile) : Sim(std::move(Profile)) {
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    EXPECT_TRUE(I.Connect()) << I.LastError().toStdString();
  }
  // Current time on the test clock in milliseconds; calls are timed by subtracting two readings.
  uint64_t Ms() { return Clock->Milliseconds(); }
};

// Takes the profile by value and changes only how the simulator answers interrupt rounds: the
// reply it wakes with, the round it wakes on, its wake delay and whether it echoes. The shared
// base profile stays untouched between cases.
TSimProfile WithWake(TSimProfile P, const QString &Reply, int After = 1, int DelayMs = -1, bool Echo = true) {
  P.WakeReply = Reply;
  P.WakeAfter = After;
  P.WakeDelayMs = DelayMs;
  P.Echo = Echo;
  return P;
}
} // namespace

TEST(CommandProtocol, CommandLinesCarryTheirLineEndsAndAddress) {
  TProtocolLink l(TSimScope::Profiler());
  l.Sim->SetSilent(true); // only what is written matters here
  // Returns the bytes the simulator received for this one command, sliced from the count taken
  // before the send, paired with the milliseconds the send took.
  const auto sent = [&](const QString &Command) {
    const qsizetype before = l.Sim->Received().size();
    const uint64_t t0 = l.Ms();
    EXPECT_TRUE(l.I.SendCommand(Command));
    return std::make_pair(l.Sim->Received().mid(before), l.Ms() - t0);
  };
  EXPECT_EQ(sent(u"#020"_s), std::make_pair(QByteArray("#020\r\n"), uint64_t(20))) << "then 20 ms of line delay";
  // A command that already ends in CR LF gets no second line end.
  EXPECT_EQ(sent(u"#020\r\n"_s).first, QByteArray("#020\r\n"));
  // Each line of a multi-line command is sent with its own CR LF.
  EXPECT_EQ(sent(u"#030;5\n#031;North"_s).first, QByteArray("#030;5\r\n#031;North\r\n"));
  l.I.SetRS485Address(5);
  // A nonzero RS485 address prefixes the line, here 5 as "05:".
  EXPECT_EQ(sent(u"#020"_s).first, QByteArray("05:#020\r\n"));
  l.I.SetRS485Address(0);
  l.I.SendCR = false;
  // Address 0 gives no prefix, and with SendCR off the line ends in LF alone.
  EXPECT_EQ(sent(u"#020"_s).first, QByteArray("#020\n"));
  l.I.Disconnect();
  // With the port closed, SendCommand fails instead of writing.
  EXPECT_FALSE(l.I.SendCommand(u"#020"_s));
}

TEST(CommandProtocol, InterruptRounds) {
  struct TCase {
    const char *Name;
    TSimProfile Profile;
    bool Continuous;
    bool Ok;
    int MaxMs; // the interrupt ends within
  };
  const TSimProfile profiler = TSimScope::Profiler();
  // Continuous false sends every write of each round. SendInterrupt's second argument bounds the
  // rounds in seconds, so the silent case may take 5 s plus its last round before it fails.
  const QList<TCase> cases = {
      {"echo and prompt", profiler, true, true, 400},
      {"echo and prompt, all four writes", profiler, false, true, 400},
      {"an echo without a prompt", WithWake(profiler, u"Bang"_s), true, true, 400},
      {"ACK", TSimScope::CurrentMeter(), true, true, 400},
      {"NAK", WithWake(profiler, u"Nak"_s, 1, -1, false), true, true, 400},
      {"\"!\" and no echo ends the rounds without success", WithWake(profiler, u"Bang"_s, 1, -1, false), true, false,
       400},
      {"wakes on the third round", WithWake(profiler, u"Prompt"_s, 3), true, true, 1000},
      {"slow to wake", WithWake(profiler, u"Prompt"_s, 1, 1500, false), true, true, 2000},
      {"awake but silent", WithWake(profiler, u"Silent"_s, 1, -1, false), true, false, 5300},
  };
  // Each case gets a fresh link, so the wait-box counts below belong to that case alone.
  for (const TCase &c : cases) {
    TProtocolLink l(c.Profile);
    const uint64_t t0 = l.Ms();
    EXPECT_EQ(l.I.SendInterrupt(c.Continuous, 5, 1), c.Ok) << c.Name;
    EXPECT_LE(l.Ms() - t0, uint64_t(c.MaxMs)) << c.Name;
    // Whether the interrupt succeeded or not, no interrupting bit may be left set, and the single
    // wait box that opened must be closed again.
    EXPECT_EQ(l.I.PortStates() & PortStateBit(psInterrupting), 0u) << c.Name;
    EXPECT_EQ(l.Dialogs->WaitBoxes, 1) << c.Name;
    EXPECT_EQ(l.Dialogs->WaitBoxesOpen, 0) << c.Name;
    EXPECT_EQ(l.Dialogs->Shown.value(0), u"Interrupting Instrument"_s) << c.Name;
  }
}

TEST(CommandProtocol, InterruptWritesAndPausesAsTheRoundsSay) {
  // A silent instrument hears every round: the command, 200 ms, CR LF, the doubled command with
  // CR LF and the command with CR LF; with no interval nothing pauses after the 200 ms.
  for (const double interval : {0.0, 1.0}) {
    // Waking only after 1000 rounds keeps the simulator silent for every round within the 1 s
    // limit, so SendInterrupt fails once its time runs out.
    TProtocolLink l(WithWake(TSimScope::Profiler(), u"Silent"_s, 1000));
    const uint64_t t0 = l.Ms();
    EXPECT_FALSE(l.I.SendInterrupt(false, 1, interval));
    const int rounds = l.Sim->Received().count("#\r\n##\r\n#\r\n");
    EXPECT_EQ(l.Sim->Received(), QByteArray("#\r\n##\r\n#\r\n").repeated(rounds)) << interval;
    // A round is 200 ms with no interval, or 200 ms plus three 200 ms pauses with one.
    const uint64_t round = interval > 0 ? 200 + 3 * 200 : 200;
    // Rounds keep starting until the limit is passed. With no interval that is 1000/200 + 1 = 6
    // rounds in 1200 ms; with an interval it is 1000/800 + 1 = 2 rounds in 1600 ms.
    EXPECT_EQ(rounds, int(1000 / round) + 1) << interval;
    EXPECT_EQ(l.Ms() - t0, uint64_t(rounds) * round) << interval;
  }
}

TEST(CommandProtocol, ClosingTheWaitBoxCancelsTheInterrupt) {
  TProtocolLink l(WithWake(TSimScope::Profiler(), u"Silent"_s, 1000));
  // Has the dialog scope close the wait box after two polls, while the simulator is still silent.
  l.Dialogs->WaitBoxPolls = 2;
  // Cancelling throws rather than returning false; ADD_FAILURE covers the case where the call
  // returns at all.
  try {
    l.I.SendInterrupt(true, 15, 1);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"Interrupt cancelled"_s);
  }
  EXPECT_EQ(l.Dialogs->WaitBoxesOpen, 0);
  EXPECT_EQ(l.I.PortStates() & PortStateBit(psInterrupting), 0u);
  // Before the cancel, only three command characters reached the simulator, with no line end.
  EXPECT_EQ(l.Sim->Received(), QByteArray("###"));
}

TEST(CommandProtocol, CatalogCommands) {
  {
    TProtocolLink l(TSimScope::Profiler());
    ASSERT_TRUE(l.I.Connected());
    TksCommand erase;
    // A command with a confirmation question. With SendCommand's second argument true, the dialog
    // answer decides: Cancel sends nothing and returns false.
    erase.Assign(u"#040"_s, u"Erase the instrument's memory?"_s, false);
    l.Dialogs->Answers = {mrCancel};
    EXPECT_FALSE(l.I.SendCommand(erase, true));
    l.Dialogs->Answers = {mrOk};
    EXPECT_TRUE(l.I.SendCommand(erase, true));
    l.Sim.Advance(100);
    // After the simulator is advanced by 100, only the confirmed send is seen, once.
    EXPECT_EQ(l.Sim->Count(u"Erase"_s), 1);
  }
  {
    TProtocolLink l(TSimScope::Profiler());
    // A silent simulator makes SendCommand throw, with a message that begins by suggesting a
    // longer wait, and nothing is erased.
    l.Sim->SetFault(TSimFault::Silent);
    try {
      l.I.SendCommand(TksCommand{u"#040"_s, QString(), false}, false);
      ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(u"Instrument not responding\n\nTry increasing"_s));
    }
    EXPECT_EQ(l.Sim->Count(u"Erase"_s), 0);
  }
}

TEST(CommandProtocol, RepliesAndTheirValues) {
  struct TCase {
    const char *Name;
    TSimProfile Profile;
    QString Command;
    bool Ok;
    QString Value;
    int Asked; // times the instrument was asked
    std::function<void(TSimInstrument &)> Setup = {};
  };
  const TSimProfile profiler = TSimScope::Profiler();
  TSimProfile rs485 = profiler;
  rs485.Address = 5;
  const QList<TCase> cases = {
      {"a value", profiler, u"#020"_s, true, u"40417"_s, 1},
      {"the value 1234", profiler, u"#020"_s, true, u"1234"_s, 1,
       [](TSimInstrument &S) { S.SetValue(u"#020"_s, u"1234"_s); }},
      {"two lines", profiler, u"#021"_s, true, u"CORVA CTD firmware 3.14\r\nBuild 2021-06-30"_s, 1},
      {"stray bytes before the echo", profiler, u"#020"_s, true, u"40417"_s, 1,
       [](TSimInstrument &S) { S.SetStrayBytes(SimNoise()); }},
      {"a reply cut byte by byte", profiler, u"#020"_s, true, u"40417"_s, 1,
       [](TSimInstrument &S) {
         // One-byte pieces with 300 between them; the reply must still arrive whole.
         S.SetChunking({{1}, 0, 1, 300});
       }},
      {"ERROR is asked again", profiler, u"#999"_s, false, u"ERROR"_s, 3},
      {"the prompt OK>", TSimScope::Named(u"Level Recorder"_s), u"#020"_s, true, u"1234"_s, 1},
      {"ACK", TSimScope::CurrentMeter(), u"#020"_s, true, u"31155"_s, 1},
      {"NAK is not asked again", TSimScope::CurrentMeter(), u"#999"_s, false, QString(), 1},
      {"silence is not asked again", profiler, u"#020"_s, false, QString(), 1,
       [](TSimInstrument &S) { S.SetSilent(true); }},
      {"an addressed instrument is waited for", rs485, u"#020"_s, true, u"40417"_s, 1},
  };
  for (const TCase &c : cases) {
    TProtocolLink l(c.Profile);
    // The simulator's RS485 address is mirrored on the instrument, so its commands carry the
    // prefix the simulator waits for.
    if (c.Profile.Address) l.I.SetRS485Address(c.Profile.Address);
    // Each case first wakes the simulator. Setup runs afterwards, so stray bytes, chunking or
    // silence affect only the command under test.
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1)) << c.Name;
    if (c.Setup) c.Setup(l.Sim.Sim());
    QString value;
    // The last argument lets an ERROR reply be asked again: with 2, #999 is asked three times,
    // while NAK and silence end after one ask.
    EXPECT_EQ(l.I.GetResponse(c.Command, value, 2, QString(), QString(), 2), c.Ok) << c.Name;
    EXPECT_EQ(value, c.Value) << c.Name;
    EXPECT_EQ(l.Sim->Count(c.Command), c.Asked) << c.Name;
    // Whatever the outcome, no port state bit stays set.
    EXPECT_EQ(l.I.PortStates(), 0u) << c.Name;
  }
}

// An ACK instrument takes a setting with its ACK line and nothing after it: that is an answer, and
// soon; a refusal or silence still fails, and a reply split after its ACK is still waited for.
TEST(CommandProtocol, AnAckInstrumentTakesASettingWithItsAckAlone) {
  constexpr char ACK = 6;
  TProtocolLink l(TSimScope::CurrentMeter());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  uint64_t t0 = l.Ms();
  // The string form returns the ACK byte alone for an accepted setting, and the simulator keeps
  // the new value.
  EXPECT_EQ(l.I.GetResponse(u"#030;300"_s, 5), QString(QChar(ACK)));
  EXPECT_LT(l.Ms() - t0, 2000u) << "not the whole time-out";
  EXPECT_EQ(l.Sim->Value(u"#030"_s), u"300"_s);
  EXPECT_EQ(l.I.GetResponse(u"#020;1"_s, 5), QString(QChar(NAK))) << "read-only: refused";
  QString value;
  // With the last argument 0, a setting gives no value to read, so the value form fails even
  // though the setting was taken.
  EXPECT_FALSE(l.I.GetResponse(u"#030;60"_s, value, 5, QString(), QString(), 0)) << "no value to read";
  l.Sim->SetChunking({{3}, 0, 1, 700}); // the ACK line, then the value 0.7 s later
  EXPECT_TRUE(l.I.GetResponse(u"#020"_s, value, 5, QString(), QString(), 0));
  EXPECT_EQ(value, u"31155"_s);
  l.Sim->SetChunking({});
  l.Sim->SetSilent(true);
  t0 = l.Ms();
  // Silence also comes back as NAK, but only after the whole 2 s time-out.
  EXPECT_EQ(l.I.GetResponse(u"#030;90"_s, 2), QString(QChar(NAK)));
  EXPECT_GE(l.Ms() - t0, 2000u);
}

TEST(CommandProtocol, ReplyShapes) {
  {
    TProtocolLink l(TSimScope::Named(u"Level Recorder"_s));
    ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
    EXPECT_EQ(l.I.GetResponse(u"#021"_s, 2), u"#021\r\nJWC LR 1.9"_s) << "OK> is framed whole and cut off";
  }
  TProtocolLink l(TSimScope::Profiler());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  // a blank after the echo is no separator: it stays
  l.Sim->MutableProfile().Separator = u" "_s;
  QString value;
  ASSERT_TRUE(l.I.GetResponse(u"#031"_s, value, 2, QString(), QString(), 0));
  EXPECT_EQ(value, u" Harbour Mouth"_s);
  // The string form keeps the echo, so the blank stays between echo and value.
  EXPECT_EQ(l.I.GetResponse(u"#020"_s, 2), u"#020 40417"_s);
  l.Sim->SetFault(TSimFault::NakAll);
  // The NakAll fault makes this profile answer with its echo, CR LF and ERROR.
  EXPECT_EQ(l.I.GetResponse(u"#020"_s, 2), u"#020\r\nERROR"_s);
  l.I.Disconnect();
  // While disconnected, the third argument is taken as the reply and shaped: the trailing CR LF
  // and prompt go, which leaves "#020;77".
  EXPECT_EQ(l.I.GetResponse(u"#020"_s, 2, u"#020;77\r\n>"_s), u"#020;77"_s) << "the default, shaped";
}

// A long reply full of prompts (a listing, a dump) is shaped in one pass: each prompt became its
// character by a search from the start, which took minutes for a reply of 700 kB.
TEST(CommandProtocol, ALongReplyWithManyPromptsIsShapedAtOnce) {
  // No port is opened: with a time-out of 0, GetResponse only shapes the reply passed as its third
  // argument.
  TksInstrument i;
  i.CommandPrompt = u"OK>"_s;
  const QString reply = u"#020;"_s + u"7 OK>\r\n"_s.repeated(100000) + u"end"_s;
  QElapsedTimer t;
  t.start();
  const QString shaped = i.GetResponse(u"#020"_s, 0, reply);
  EXPECT_LT(t.elapsed(), Scaled(5000));
  // Every OK> becomes >, so each prompt in the shaped text is cut to its last character.
  EXPECT_EQ(shaped, u"#020;"_s + u"7 >\r\n"_s.repeated(100000) + u"end"_s);
  // Replacing the inner OK> of "OKOK>" leaves a new OK> made from the text before it, and that
  // must be replaced too; the whole reply ends as ">K".
  EXPECT_EQ(i.GetResponse(u"#020"_s, 0, u"#020;OKOK>K>ok>"_s), u"#020;>K"_s) << "a prompt the replacement completes";
}

TEST(CommandProtocol, ASlowTalkerKeepsTheIdleTimeOutGoing) {
  TProtocolLink l(TSimScope::Profiler());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  l.Sim->SetChunking({{1}, 0, 1, 1500}); // a byte every 1.5 s: 45 s for the reply
  const uint64_t t0 = l.Ms();
  QString value;
  // The 2 s time-out counts from the last byte received, so a reply that takes more than 40 s is
  // still read whole.
  EXPECT_TRUE(l.I.GetResponse(u"#021"_s, value, 2, QString(), QString(), 0));
  EXPECT_EQ(value, u"CORVA CTD firmware 3.14\r\nBuild 2021-06-30"_s);
  EXPECT_GT(l.Ms() - t0, 40000u);
  // silence: the same time-out ends the wait 2 s after the last byte
  l.Sim->SetChunking({});
  l.Sim->SetSilent(true);
  const uint64_t t1 = l.Ms();
  EXPECT_EQ(l.I.GetResponse(u"#020"_s, 2), QString(QChar(NAK)));
  EXPECT_GE(l.Ms() - t1, 2000u);
  EXPECT_LE(l.Ms() - t1, 2500u);
}

TEST(CommandProtocol, WaitForAndReadLine) {
  TProtocolLink l(TSimScope::Profiler());
  ASSERT_TRUE(l.I.SendInterrupt(true, 5, 1));
  ASSERT_TRUE(l.I.SendCommand(u"#020"_s));
  // WaitFor reads up to the prompt of the #020 reply.
  EXPECT_TRUE(l.I.WaitFor('>', 2));
  l.I.Clear(); // what the interrupt left
  ASSERT_TRUE(l.I.SendCommand(u"#021"_s));
  QString line;
  // ReadLine's text begins with the echo and carries the reply's lines.
  ASSERT_TRUE(l.I.ReadLine(u"Reading"_s, line, 2));
  EXPECT_TRUE(line.startsWith(u"#021\r\nCORVA CTD firmware 3.14\r\n"_s)) << line.toStdString();
  // ReadLine consumed the prompt too, so a second WaitFor finds none within 1 s.
  EXPECT_FALSE(l.I.WaitFor('>', 1)) << "the prompt came with the line";
  EXPECT_EQ(l.I.PortStates(), 0u);
}

TEST(CommandProtocol, AnInstrumentFreedDuringAWaitEndsItSilently) {
  TClockScope clock;
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TSimScope sim(TSimScope::Profiler());
  // Each pass creates an instrument with new and leaves its deletion to a zero-delay timer, which
  // fires only once a blocking call lets events run; the call must then throw EAbort. Pass 0 frees
  // it during an interrupt, pass 1 during GetResponse and pass 2 during ReadLine, the last two
  // against a silent simulator.
  for (int which = 0; which < 3; ++which) {
    auto *i = new TksInstrument;
    TShippedCatalog::Define(*i, sim->Profile().Instrument, sim.PortName());
    ASSERT_TRUE(i->Connect());
    if (which > 0) {
      ASSERT_TRUE(i->SendInterrupt(true, 5, 1));
    }
    sim->SetSilent(which > 0);
    QTimer::singleShot(0, [i] { delete i; }); // a window closed meanwhile
    QString value;
    if (which == 0)
      EXPECT_THROW(i->SendInterrupt(true, 5, 1), EAbort);
    else if (which == 1)
      EXPECT_THROW(i->GetResponse(u"#020"_s, value, 2, QString(), QString(), 0), EAbort);
    else
      EXPECT_THROW(i->ReadLine(u"Reading"_s, value, 2), EAbort);
    // The simulator talks again and is advanced by 100, so the next pass starts afresh.
    sim->SetSilent(false);
    sim.Advance(100);
  }
}

TEST(CommandProtocol, ReceiveModes) {
  TksInstrument i;
  i.BootLoading = true;
  // Receive is called with no port. In boot-loading mode each "*" is stored followed by a line
  // end, so "**:" gives the five characters "*\n*\n:".
  i.Receive(nullptr, "**:");
  EXPECT_EQ(i.BufferCount(), 5) << "one line per \"*\"";
  EXPECT_EQ(i.Buffer(1), '\n');
  i.BootLoading = false;
  i.XOnXOff = true;
  // With XOnXOff on, the DC3 byte (XOFF) sets XOff and clears XOn; DC1 (XON) reverses them.
  i.Receive(nullptr, "a\x13");
  EXPECT_TRUE(i.XOff());
  EXPECT_FALSE(i.XOn());
  i.Receive(nullptr, "\x11");
  EXPECT_TRUE(i.XOn());
  EXPECT_FALSE(i.XOff());
}

#ifdef QUILLET_SIM_PROGRAM
TEST(CommandProtocolProgram, OverAPtyAndTCP) {
  TDialogScope dialogs;
  TShippedCatalog shipped;
  for (const char *mode : {"--pty", "--tcp"}) {
    for (const char *profile : {"Profiler", "Level Recorder"}) {
      SCOPED_TRACE(std::string(mode) + " " + profile);
      QStringList args{QString::fromLatin1(mode)};
      // With --tcp the program takes a port number next, here 0.
      if (args[0] == u"--tcp"_s) args << u"0"_s;
      args << u"--profile"_s << QString::fromLatin1(profile);
      // Where holds a device path beginning with "/" for a pty, or otherwise the TCP host to
      // reach.
      TSimProgram sim(args);
      ASSERT_FALSE(sim.Where.isEmpty());
      TksInstrument i;
      // The port name is left empty here and set below from Where.
      TShippedCatalog::Define(i, TSimScope::Named(QString::fromLatin1(profile)).Instrument, QString());
      if (sim.Where.startsWith(u'/')) {
        i.SetPortName(sim.Where);
      } else {
        i.SetPortName(u"TCP"_s);
        i.SetTCPHost(sim.Where);
      }
      ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
      EXPECT_TRUE(i.SendInterrupt(true, 5, 1));
      QString value;
      EXPECT_TRUE(i.GetResponse(u"#020"_s, value, 2, QString(), QString(), 0));
      // Each profile has its own #020 value, and #999 brings ERROR back through the value.
      EXPECT_EQ(value, profile == std::string("Profiler") ? u"40417"_s : u"1234"_s);
      EXPECT_FALSE(i.GetResponse(u"#999"_s, value, 2, QString(), QString(), 0));
      EXPECT_EQ(value, u"ERROR"_s);
    }
  }
}
#endif
