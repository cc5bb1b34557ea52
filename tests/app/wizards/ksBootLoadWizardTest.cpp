// The boot-load wizard against the simulated level gauge and its boot loader: a firmware file
// made by objcopy from a known binary is uploaded over each route and the image the loader
// rebuilds equals the binary; the loader's refusals, silences and flow control end with their
// messages and leave the instrument as it was; a cancelled upload never starts the gauge; a bad
// file is refused before the gauge is rebooted.
#include "ksBootLoadWizard.h"
#include "SimBootLoader.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kDone = u"Boot Load of \"gauge.hex\" complete: the instrument was started"_s;

// 240 bytes as objcopy -I binary -O ihex writes them: 15 data records and the end record.
QString FixtureHex() { return QStringLiteral(QUILLET_TEST_DATA "/bootload/gauge.hex"); }
QByteArray FixtureBinary() { return ReadAll(QStringLiteral(QUILLET_TEST_DATA "/bootload/gauge.bin")); }

// The wizard on I at its Select page, Route and File chosen, as the user leaves it before Finish.
void ShowAtSelectPage(TwizBootLoad &Wiz, TksInstrument &I, const char *Route = "HLQ86_Standalone",
                      const QString &File = FixtureHex()) {
  Wiz.CreateForm();
  Wiz.SetInstrument(&I);
  Wiz.show();
  QCoreApplication::processEvents();
  Find<QRadioButton>(&Wiz, Route)->click();
  Wiz.Filename->setText(File);
  Wiz.Pages->SetActivePage(Wiz.Select_Page);
}

// A gauge (or the tide gauge that relays to it) on the test's clock, its loader installed, and
// the wizard on the gauge's instrument at its Select page with the route and the file chosen.
struct TBootRun {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  std::unique_ptr<TSimScope> Sim;
  std::shared_ptr<TSimBootLoader> Loader;
  TksInstrument I;
  std::unique_ptr<TwizBootLoad> Wiz;
  int LineDelay = 0, CharDelay = 0;

  explicit TBootRun(TSimBootSetup Setup = {}, const char *Route = "HLQ86_Standalone", const QString &File = FixtureHex()) {
    const bool relay = QByteArray(Route) == "HLQ86_Skelvorn";
    Sim = std::make_unique<TSimScope>(TSimScope::Named(relay ? u"Skelvorn"_s : u"Level Gauge"_s));
    Loader = TSimBootLoader::Install(Sim->Sim(), std::move(Setup));
    TShippedCatalog::Define(I, Sim->Sim().Profile().Instrument, Sim->PortName());
    EXPECT_TRUE(I.Connect());
    Wiz = std::make_unique<TwizBootLoad>();
    ShowAtSelectPage(*Wiz, I, Route, File);
    LineDelay = I.LineDelay;
    CharDelay = I.CharDelay;
  }
  ~TBootRun() { Wiz.reset(); }
  // Finish as the user presses it, the confirmation answered OK; the message it ends with.
  QString Finish(std::deque<int> Answers = {}) {
    Dialogs->Answers = {mrOk};
    Dialogs->Answers.insert(Dialogs->Answers.end(), Answers.begin(), Answers.end());
    return MessageOf([&] { Wiz->FinishExecute(Wiz.get()); });
  }
  // The instrument is back as it was before the run, whatever the outcome.
  void ExpectRestored(const char *Case) {
    EXPECT_EQ(I.LineDelay, LineDelay) << Case;
    EXPECT_EQ(I.CharDelay, CharDelay) << Case;
    EXPECT_FALSE(I.XOnXOff) << Case;
    EXPECT_FALSE(I.BootLoading) << Case;
    EXPECT_FALSE(Wiz->OnLine) << Case;
    EXPECT_FALSE(Wiz->Finish->isEnabled()) << Case;
    EXPECT_EQ(Wiz->Pages->ActivePage(), Wiz->Select_Page) << Case;
  }
  QString LogText() const { return Wiz->Progress_Log->toPlainText(); }
};
} // namespace

TEST(BootLoadWizard, EachRouteUploadsTheFirmwareAndStartsIt) {
  const struct {
    const char *Route;
    QStringList Preamble;
  } cases[] = {
      {"HLQ86_Standalone", {u"#090"_s, u"#098;3;1"_s, u"#000;KOLBY"_s, u"#745;752;REBOOT"_s}},
      {"HLQ86_GPRS", {u"#090"_s, u"#098;3;1"_s, u"#000;KOLBY"_s, u"#745;752;REBOOT"_s}},
      {"HLQ86_Skelvorn", {u"#096"_s}},
  };
  for (const auto &c : cases) {
    TBootRun run({}, c.Route);
    EXPECT_EQ(run.Finish(), QString()) << c.Route;
    EXPECT_EQ(run.Loader->Preamble, c.Preamble) << c.Route;
    EXPECT_EQ(run.Loader->Image(), FixtureBinary()) << c.Route;
    EXPECT_EQ(run.Loader->Records, 16) << c.Route;
    EXPECT_EQ(run.Loader->Starts, 1) << c.Route;
    EXPECT_TRUE(run.Loader->StartedComplete) << c.Route;
    EXPECT_EQ(run.Loader->State, TSimBootLoader::TState::Running) << c.Route;
    EXPECT_EQ(run.Loader->BytesInXOff, 0) << c.Route << ": XOFF holds the next character";
    EXPECT_EQ(run.Wiz->Progress_Bar->value(), 16) << c.Route;
    const QString log = run.LogText();
    EXPECT_TRUE(log.contains(u"HEX :00000001FF"_s)) << c.Route;
    EXPECT_TRUE(log.endsWith(u"Sending: g\nSending: @@\n"_s + kDone)) << log.toStdString();
    // the word that it is done, as the last thing the user is shown
    EXPECT_EQ(run.Dialogs->Shown.value(run.Dialogs->Shown.size() - 1), kDone) << c.Route;
    run.ExpectRestored(c.Route);
  }
}

// A line cut while the gauge is being woken is told as that, once: not as a gauge that does not
// answer, and not a second time by the instrument.
TEST(BootLoadWizard, ALineCutWhileWakingTheGaugeIsToldOnceWithItsCause) {
  TBootRun run;
  bool cut = false;
  run.Sim->Sim().OnLogged = [&](const TSimLogEntry &E) {
    if (cut || E.Name != u"Interrupt"_s) return;
    cut = true;
    run.Sim->Sim().Drop(u"Resource temporarily unavailable"_s);
  };
  const QString message = run.Finish();
  ASSERT_TRUE(cut);
  EXPECT_EQ(message, u"COM91: Resource temporarily unavailable"_s);
  QStringList shown = run.Dialogs->Shown;
  shown.removeAll(u"Interrupting Instrument"_s);
  EXPECT_EQ(shown, QStringList{u"Confirm Boot Load \"gauge.hex\" into instrument"_s});
  EXPECT_TRUE(run.Loader->Preamble.isEmpty());
  run.ExpectRestored("cut while waking");
  EXPECT_FALSE(run.I.QuietPortErrors());
}

// The access word comes from the settings and never shows in the log.
TEST(BootLoadWizard, TheAccessWordComesFromTheSettingsAndIsMasked) {
  TSimBootSetup setup;
  setup.AccessWord = u"ORCA7"_s;
  TBootRun run(setup);
  EXPECT_EQ(TwizBootLoad::AccessWord(), u"KOLBY"_s) << "the default";
  Catalog->WriteRegistryString(u"BootLoad"_s, u"AccessWord"_s, u"ORCA7"_s);
  EXPECT_EQ(run.Finish(), QString());
  EXPECT_EQ(run.Loader->Preamble.value(2), u"#000;ORCA7"_s);
  EXPECT_EQ(run.Loader->Image(), FixtureBinary());
  EXPECT_TRUE(run.LogText().contains(u"Sending: #000;*****"_s));
  EXPECT_FALSE(run.LogText().contains(u"ORCA7"_s));
}

TEST(BootLoadWizard, EveryFailureEndsWithItsMessageAndRestoresTheInstrument) {
  const struct {
    const char *Case;
    TSimBootFault Fault;
    int RejectRecord;
    std::deque<int> Answers;
    QString Message;
    QStringList Questions; // after the confirmation
    int Starts;
  } cases[] = {
      {"record 3 refused, Retry", TSimBootFault(-1), 3, {mrRetry}, QString(), {u"Boot Loader Rejected:\nHEX File"_s, kDone}, 1},
      {"record 3 refused, Cancel",
       TSimBootFault(-1),
       3,
       {mrCancel},
       u"Boot Loader Rejected:\nHEX"_s,
       {u"Boot Loader Rejected:\nHEX File"_s},
       0},
      {"no answer to the trigger", TSimBootFault::NoTrigger, 0, {}, u"Boot Loader Timed Out:\nSending Trigger"_s, {}, 0},
      {"XOFF held", TSimBootFault::HoldXOff, 0, {}, u"Boot Loader Timed Out:\nXOff"_s, {}, 0},
      {"no prompt, Retry, Cancel",
       TSimBootFault::NoPrompt,
       0,
       {mrRetry, mrCancel},
       u"Boot Loader Timed Out:\nAwaiting Prompt"_s,
       {u"Boot Loader Timed Out:\nAwaiting Prompt"_s, u"Boot Loader Timed Out:\nAwaiting Prompt"_s},
       0},
      {"no response to pf",
       TSimBootFault::NoResponse,
       0,
       {mrCancel},
       u"Boot Loader Timed Out:\nAwaiting Response"_s,
       {u"Boot Loader Timed Out:\nAwaiting Response"_s},
       0},
  };
  for (const auto &c : cases) {
    TSimBootSetup setup;
    if (int(c.Fault) >= 0) setup.Add(c.Fault);
    setup.RejectRecord = c.RejectRecord;
    TBootRun run(setup);
    EXPECT_EQ(run.Finish(c.Answers), c.Message) << c.Case;
    QStringList questions = run.Dialogs->Shown;
    questions.removeAll(u"Interrupting Instrument"_s);
    EXPECT_EQ(questions.mid(questions.indexOf(u"Confirm Boot Load \"gauge.hex\" into instrument"_s) + 1), c.Questions)
        << c.Case;
    EXPECT_TRUE(run.Dialogs->Answers.empty()) << c.Case;
    EXPECT_EQ(run.Loader->Starts, c.Starts) << c.Case;
    if (c.Starts) {
      EXPECT_EQ(run.Loader->Image(), FixtureBinary()) << c.Case;
    }
    if (c.Fault == TSimBootFault::NoPrompt) {
      EXPECT_EQ(run.Loader->Uploads, 0) << c.Case;
    }
    run.ExpectRestored(c.Case);
  }
}

// The rejection stops the upload: no record after the refused one is sent before the question.
TEST(BootLoadWizard, ARefusedRecordStopsTheUploadAndRetryStartsFromTheFirst) {
  TSimBootSetup setup;
  setup.RejectRecord = 3;
  TBootRun run(setup);
  QList<int> records;
  run.Loader->OnRecord = [&](int N) { records << N; };
  EXPECT_EQ(run.Finish({mrRetry}), QString());
  ASSERT_GE(records.size(), 4);
  EXPECT_EQ(records.mid(0, 3), (QList<int>{1, 2, 3}));
  EXPECT_EQ(run.Loader->Uploads, 2);
  EXPECT_EQ(records.mid(records.size() - 16), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// Close during the upload stops it and never sends the start command, also when the loader
// prompted after every record (a prompt that would have let a start through).
TEST(BootLoadWizard, CloseDuringTheUploadNeverStartsTheGauge) {
  TSimBootSetup setup;
  setup.Add(TSimBootFault::StalePrompt);
  TBootRun run(setup);
  run.Loader->OnRecord = [&](int N) {
    if (N == 5) QTimer::singleShot(0, run.Wiz.get(), [&] { run.Wiz->CancelExecute(run.Wiz.get()); });
  };
  EXPECT_EQ(run.Finish(), u"Operation aborted"_s) << "silent: the user closed it";
  EXPECT_EQ(run.Loader->Starts, 0);
  EXPECT_FALSE(run.Sim->Sim().Received().contains("\ng\r")) << "no start command on the line";
  EXPECT_FALSE(run.LogText().contains(u"Sending: g"_s));
  EXPECT_LT(run.Loader->Records, 16);
  EXPECT_TRUE(run.LogText().endsWith(u"Cancelled: the instrument was not started"_s));
  EXPECT_TRUE(run.I.Connected()) << "Close reconnects the instrument";
  run.ExpectRestored("cancelled");
}

// Finish pressed again while the boot load wakes the gauge starts no second boot load: no second
// confirmation, the firmware goes once and the run ends on its true word.
TEST(BootLoadWizard, FinishPressedAgainWhileTheGaugeWakesStartsNoSecondRun) {
  TBootRun run;
  run.Sim->Sim().SetSilent(true);
  int polls = 0;
  run.Dialogs->PressWhen = [&](const QString &) {
    if (polls++ == 0) {
      run.Sim->Sim().SetSilent(false);
      run.Wiz->Finish->click();
    }
    return false;
  };
  run.Dialogs->Answers = {mrOk, mrOk};
  ASSERT_TRUE(run.Wiz->Finish->isEnabled());
  run.Wiz->Finish->click();
  ASSERT_GT(polls, 0) << "the wake-up was answered at once";
  EXPECT_EQ(run.Dialogs->Shown.filter(u"Confirm Boot Load"_s).size(), 1) << "a second boot load was asked";
  EXPECT_EQ(run.Loader->Starts, 1);
  EXPECT_TRUE(run.LogText().endsWith(kDone)) << run.LogText().toStdString();
  ASSERT_FALSE(run.Dialogs->Shown.isEmpty());
  EXPECT_EQ(run.Dialogs->Shown.last(), kDone);
  EXPECT_EQ(run.Loader->Image(), FixtureBinary());
  run.ExpectRestored("one run");
}

// The gauge is started once its flash is written, and then always: a loader that prompts after
// every record only at its prompt after the flash, also when that first prompt comes at once; a
// final prompt that came while the wizard was still busy with the upload still counts.
TEST(BootLoadWizard, OnlyThePromptAfterTheLastRecordStartsTheGauge) {
  const struct {
    const char *Case;
    bool Stale, Early;
    int ProgramMs, FlashMs;
  } cases[] = {
      {"a prompt after every record", true, false, 20, 500},
      {"a prompt after every record, at once", true, false, 0, 0},
      {"the final prompt before the wizard awaits it", false, true, 20, 500},
  };
  for (const auto &c : cases) {
    TSimBootSetup setup;
    if (c.Stale) setup.Add(TSimBootFault::StalePrompt);
    setup.ProgramMs = c.ProgramMs;
    setup.FlashMs = c.FlashMs;
    TBootRun run(setup);
    if (c.Early) {
      // as on a busy machine: the loader's flash and prompt are through before the wizard looks again
      run.Loader->OnRecord = [&](int N) {
        if (N != 16) return;
        QTimer::singleShot(0, run.Wiz.get(), [&] {
          for (int n = 0; n < 1000 && !run.Wiz->Received().contains('>'); ++n) {
            run.Clock->Advance(10);
            QCoreApplication::processEvents();
          }
        });
      };
    }
    EXPECT_EQ(run.Finish(), QString()) << c.Case;
    EXPECT_EQ(run.Loader->Starts, 1) << c.Case;
    EXPECT_TRUE(run.Loader->StartedComplete) << c.Case;
    EXPECT_EQ(run.Loader->Image(), FixtureBinary()) << c.Case;
  }
}

// A bad file is refused with its line before anything is sent; the gauge is not rebooted.
TEST(BootLoadWizard, ABadFileIsRefusedBeforeTheGaugeIsRebooted) {
  const QStringList good = ReadTextLines(FixtureHex());
  ASSERT_EQ(good.size(), 16);
  QStringList badSum = good, noEnd = good.mid(0, 15), junk = good;
  badSum[2].replace(badSum[2].size() - 2, 2, u"00"_s);
  junk.insert(5, u"firmware v2"_s);
  const struct {
    const char *Case;
    QStringList Lines;
    QString Message;
  } cases[] = {
      {"checksum", badSum, u"Invalid HEX file \"gauge.hex\", line 3: bad checksum"_s},
      {"no end record", noEnd, u"Invalid HEX file \"gauge.hex\", line 15: no end record"_s},
      {"not a record", junk, u"Invalid HEX file \"gauge.hex\", line 6: not a HEX record"_s},
      {"empty", {}, u"Invalid HEX file \"gauge.hex\", line 1: no end record"_s},
  };
  TTempDir dir;
  for (const auto &c : cases) {
    const QString file = dir.File(u"gauge.hex"_s);
    WriteAll(file, c.Lines.isEmpty() ? QByteArray() : c.Lines.join(u"\r\n"_s).toLatin1() + "\r\n");
    TBootRun run({}, "HLQ86_Standalone", file);
    run.Dialogs->Answers.clear();
    EXPECT_EQ(MessageOf([&] { run.Wiz->FinishExecute(run.Wiz.get()); }), c.Message) << c.Case;
    EXPECT_EQ(run.Loader->Reboots, 0) << c.Case;
    EXPECT_TRUE(run.Loader->Preamble.isEmpty()) << c.Case;
    EXPECT_EQ(run.Sim->Sim().Count(u"Interrupt"_s), 0) << c.Case << ": not even woken";
  }
}

TEST(BootLoadWizard, HexRecordsAreChecked) {
  const struct {
    QStringList Lines;
    int Line;
    QString Reason;
  } cases[] = {
      {{u":0400000001020304F2"_s, u""_s, u":00000001FF"_s, u"  "_s}, 0, QString()},
      {{u":020000040800F2"_s, u":02000002F0000C"_s, u":0400000508000000EF"_s, u":00000001FF"_s}, 0, QString()},
      {{u":0400000001020304F"_s, u":00000001FF"_s}, 1, u"record too short or of odd length"_s},
      {{u":0400000001020304F3"_s}, 1, u"bad checksum"_s},
      {{u":0500000001020304F2"_s}, 1, u"byte count does not match the record"_s},
      {{u":0400000001G20304F2"_s}, 1, u"not a HEX record"_s},
      {{u":00000006FA"_s}, 1, u"unknown record type"_s},
      {{u":03000004080000F1"_s}, 1, u"wrong length for its record type"_s},
      {{u":00000001FF"_s, u":00000001FF"_s}, 2, u"text after the end record"_s},
      {{u":0400000001020304F2"_s}, 1, u"no end record"_s},
  };
  for (const auto &c : cases) {
    const THexCheck r = CheckHexLines(c.Lines);
    EXPECT_EQ(r.Line, c.Line) << c.Lines.join(u' ').toStdString();
    EXPECT_EQ(r.Reason, c.Reason) << c.Lines.join(u' ').toStdString();
  }
}

TEST(BootLoadWizard, TheSelectPageNeedsARouteAndAFile) {
  TBootRun run;
  run.Wiz->HLQ86_Standalone->setAutoExclusive(false);
  run.Wiz->HLQ86_Standalone->setChecked(false);
  EXPECT_FALSE(run.Wiz->ValidatePage(run.Wiz.get(), run.Wiz->Select_Page, true));
  run.Wiz->HLQ86_GPRS->click();
  EXPECT_EQ(run.I.InstrumentType(), u"HLQ86 Radar Level Gauge (GPRS)"_s);
  run.Wiz->Filename->setText(u"/no/such/firmware.hex"_s);
  EXPECT_FALSE(run.Wiz->ValidatePage(run.Wiz.get(), run.Wiz->Select_Page, true));
  EXPECT_EQ(run.Dialogs->Shown,
            (QStringList{u"Select instrument to boot load"_s, u"Select valid HEX filename to upload"_s}));
  EXPECT_FALSE(run.Wiz->Progress_Page->Enabled());
  EXPECT_EQ(run.Wiz->Cancel->text(), u"Close"_s);
}

#ifdef QUILLET_SIM_PROGRAM
// The whole road over a pseudo-terminal: quillet-sim's gauge with its boot loader, real time.
TEST(BootLoadWizard, UploadsToQuilletSimOverAPseudoTerminal) {
  TDialogScope dialogs;
  TShippedCatalog shipped;
  TTempDir dir;
  const QString image = dir.File(u"image.bin"_s);
  TSimProgram sim({u"--pty"_s, u"--profile"_s, u"Level Gauge"_s, u"--boot-loader"_s, u"--boot-image"_s, image});
  ASSERT_FALSE(sim.Where.isEmpty());
  TksInstrument i;
  TShippedCatalog::Define(i, u"HLQ86 Radar Level Gauge (Standalone)"_s, sim.Where);
  ASSERT_TRUE(i.Connect());
  TwizBootLoad wiz;
  ShowAtSelectPage(wiz, i);
  dialogs->Answers = {mrOk};
  EXPECT_EQ(MessageOf([&] { wiz.FinishExecute(&wiz); }), QString());
  EXPECT_EQ(ReadAll(image), FixtureBinary());
  EXPECT_TRUE(wiz.Progress_Log->toPlainText().endsWith(u"Sending: @@\n"_s + kDone));
}

// The line lost during the upload (the gauge's end gone): the upload stops at once with the
// port's own reason, no later record is logged as sent, and the gauge is never started.
TEST(BootLoadWizard, ALostLineStopsTheUploadWithItsCause) {
  TDialogScope dialogs;
  TShippedCatalog shipped;
  auto sim = std::make_unique<TSimProgram>(QStringList{u"--pty"_s, u"--profile"_s, u"Level Gauge"_s, u"--boot-loader"_s});
  ASSERT_FALSE(sim->Where.isEmpty());
  const QString where = sim->Where;
  TksInstrument i;
  TShippedCatalog::Define(i, u"HLQ86 Radar Level Gauge (Standalone)"_s, where);
  ASSERT_TRUE(i.Connect());
  TwizBootLoad wiz;
  ShowAtSelectPage(wiz, i);
  dialogs->Answers = {mrOk};
  int sentWhenLost = -1;
  QTimer cut;
  QObject::connect(&cut, &QTimer::timeout, [&] {
    // cut while the gauge holds the line with XOFF, as it does while it programs each record
    if (wiz.Progress_Bar->value() < 5 || !i.XOff() || !sim) return;
    sentWhenLost = wiz.Progress_Bar->value();
    sim.reset(); // the far end goes, as a pulled cable or a dead relay
  });
  cut.start(5);
  const QString message = MessageOf([&] { wiz.FinishExecute(&wiz); });
  cut.stop();
  ASSERT_GE(sentWhenLost, 5);
  EXPECT_TRUE(message.startsWith(u"Port \""_s + where + u"\" lost"_s)) << message.toStdString();
  // told once: the run's message, no box of the instrument's before it
  QStringList shown = dialogs->Shown;
  shown.removeAll(u"Interrupting Instrument"_s);
  EXPECT_EQ(shown, QStringList{u"Confirm Boot Load \"gauge.hex\" into instrument"_s})
      << dialogs->Shown.join(u" | "_s).toStdString();
  const QString log = wiz.Progress_Log->toPlainText();
  EXPECT_LE(log.count(u"HEX :"_s), sentWhenLost + 1) << log.toStdString();
  EXPECT_FALSE(log.contains(u"Sending: g"_s)) << log.toStdString();
  EXPECT_LT(wiz.Progress_Bar->value(), wiz.Progress_Bar->maximum());
  if (!ShotFolder().isEmpty()) {
    wiz.Pages->SetActivePage(wiz.Progress_Page); // the log and the bar as they stopped
    Shoot(wiz, u"bootload-lost-line.png"_s);
    // the error box the user gets over the wizard, as the application shows an error
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok, &wiz);
    Shoot(box, u"bootload-lost-line-message.png"_s);
  }
}
#endif
