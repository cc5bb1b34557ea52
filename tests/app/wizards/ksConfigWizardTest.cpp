#include "ksConfigWizard.h"
#include "SimPort.h"
#include "SimSettings.h"
#include "WizardTestSupport.h"
#include "ksClockFrame.h"
#include "ksSamplingFrame.h"
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kType = u"Test Configurable"_s;
// site, position, mode, pump, clock, tare and modules
const QStringList kRefusedQueries{u"#031"_s, u"#032"_s, u"#035"_s, u"#036"_s, u"#010"_s, u"#007"_s, u"#050"_s};

TSimProfile ConfigurableProfile() {
  TSimProfile p;
  p.Name = u"Configurable"_s;
  p.Instrument = kType;
  return p;
}

// The configurable profiler's catalog, its simulated instrument with a settings table, and the
// wizard on an instrument handed over to it.
struct ConfigWizard : testing::Test {
  TClockScope clock;
  TDialogScope dialogs;
  TTempDir settings;
  std::unique_ptr<TCatalog> catalog;
  TSimScope sim{ConfigurableProfile()};
  TSimSettings table{sim.Sim()};
  TksInstrument instrument;
  std::unique_ptr<TwizConfig> wiz;

  void SetUp() override {
    SetSettingsFolder(settings.Path());
    SetProgramFolder(QStringLiteral(QUILLET_TEST_DATA "/config"));
    catalog = std::make_unique<TCatalog>();
    table.Add({u"Site"_s, u"#031"_s, u"#031"_s, u"Harbour Mouth"_s, {}});
    table.Add({u"SerialNumber"_s, u"#020"_s, {}, u"0012"_s, {}});
    table.Add({u"Interval"_s, u"#030"_s, u"#030"_s, u"250"_s, {}});
    table.Add({u"Gain"_s, u"#033"_s, u"#034"_s, u"1.25"_s, {}});
    table.Add({u"Mode"_s, u"#035"_s, u"#035"_s, u"BURST"_s, {}});
    table.Add({u"Pump"_s, u"#036"_s, u"#036"_s, u"ON"_s, {}});
    table.Add({u"PIN"_s, u"#060"_s, u"#060"_s, u"4711"_s, {}});
    table.Add({u"Position"_s, u"#032"_s, u"#032"_s, u"-41.2865;174.7762;Queens Wharf"_s, {}});
    table.Add({u"Clock"_s, u"#010"_s, u"#011"_s, u"12/05/2015 14:30:00"_s, {}});
    table.Add({u"Tare"_s, u"#007"_s, u"#008"_s, u"10.123;12/05/2015"_s, {}});
    table.Add({u"Modules"_s, u"#050"_s, {}, u"1;CT;2\r\n3;P;1"_s, {}});
    table.Add({u"Zero"_s, u"#041"_s, u"#041"_s, QString(), {}});
    table.AddMode(u"#090"_s, u"CFG>"_s);
    instrument.SetPortName(sim.PortName());
    instrument.CharDelay = 0;
  }
  void Show(bool MainForm = false) {
    wiz = std::make_unique<TwizConfig>();
    wiz->MainForm = MainForm;
    wiz->CreateForm();
    wiz->SetInstrument(&instrument);
    wiz->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(wiz->LoadInstrumentType(kType));
    instrument.CharDelay = 0;
    wiz->Interrupt_Timeout_Edit->setValue(5);
    wiz->Pages->SetActivePage(wiz->Instrument_Page);
  }
  void TearDown() override {
    if (wiz) wiz->hide();
    instrument.Disconnect();
    wiz.reset();
    catalog.reset();
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }

  TCustomConfigInput *Input(const QString &Name) {
    TCustomConfigInput *found = nullptr;
    std::function<void(TCustomConfigGroup *)> walk = [&](TCustomConfigGroup *g) {
      for (int i = 0; i < g->Items()->Count(); ++i) {
        TksConfigCode *c = g->Items()->GetItem(i);
        if (auto *sub = dynamic_cast<TCustomConfigGroup *>(c)) walk(sub);
        if (auto *in = dynamic_cast<TCustomConfigInput *>(c); in && in->CodeName() == Name) found = in;
      }
    };
    for (int i = 0; i < wiz->ConfigPages()->Count(); ++i)
      walk(wiz->ConfigPages()->GetItem(i));
    if (!found) ADD_FAILURE() << "no input " << Name.toStdString();
    return found;
  }
  template <class T> T *Control(const QString &Name) {
    TCustomConfigInput *in = Input(Name);
    T *c = in ? qobject_cast<T *>(in->Control()) : nullptr;
    if (!c) ADD_FAILURE() << "no control for " << Name.toStdString();
    return c;
  }
  // Firmware whose command table lacks these queries: it answers each "ERROR".
  void RefuseQueries() {
    sim->MutableProfile().Commands.removeIf([](const TSimCommand &c) { return kRefusedQueries.contains(c.Code); });
  }
  // Read from the instrument with the Read option: Next on the instrument page.
  void Read() {
    wiz->Configuration_Read->setChecked(true);
    wiz->NextExecute(wiz.get());
  }
  // The command lines the instrument took, from its log, after the first line Since.
  QStringList Taken(const QString &Since = QString()) {
    QStringList lines;
    bool on = Since.isEmpty();
    for (const TSimLogEntry &e : sim->Log()) {
      if (!on && e.Line == Since) on = true;
      if (on && e.Name != u"Interrupt"_s) lines << e.Line;
    }
    return lines;
  }
};
} // namespace

TEST_F(ConfigWizard, ReadFillsEveryControlAndAsksASharedQueryOnce) {
  Show();
  Read();
  ASSERT_TRUE(wiz->Pages->ActivePage()->objectName().startsWith(u"Config_Page"_s))
      << wiz->Log_Label->text().toStdString();
  EXPECT_EQ(sim->Count(u"#032"_s), 1); // three fields, one query
  EXPECT_EQ(sim->Count(u"#050"_s), 1); // three grid columns, one query
  EXPECT_EQ(sim->Count(u"#090"_s), 1); // the mode switched the prompt, and the read went on at "CFG>"
  EXPECT_EQ(Control<QLineEdit>(u"Site"_s)->text(), u"Harbour Mouth"_s);
  EXPECT_EQ(Control<QLineEdit>(u"Interval"_s)->text(), u"250"_s);
  EXPECT_EQ(Control<QLineEdit>(u"Gain"_s)->text(), u"1.25"_s);
  EXPECT_EQ(Control<QComboBox>(u"Mode"_s)->currentText(), u"Burst"_s);
  EXPECT_TRUE(Control<QCheckBox>(u"Pump"_s)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(u"PIN"_s)->text(), u"4711"_s);
  EXPECT_EQ(Control<QLineEdit>(u"Latitude"_s)->text(), u"-41.2865"_s);
  EXPECT_EQ(Control<QLineEdit>(u"Longitude"_s)->text(), u"174.7762"_s);
  EXPECT_EQ(Control<QLineEdit>(u"Site Info"_s)->text(), u"Queens Wharf"_s);
  EXPECT_EQ(Input(u"Tare"_s)->Control()->property("text").toString(), QString()); // a frame, not an edit
  EXPECT_EQ(static_cast<TCustomConfigFrame *>(Input(u"Tare"_s)->Control())->Text(), u"10.123"_s);
  EXPECT_EQ(static_cast<TCustomConfigFrame *>(Input(u"Clock"_s)->Control())->Text(), u"12/05/2015 14:30:00"_s);
  auto *grid = dynamic_cast<TksConfigGrid *>(Input(u"Module"_s)->Owner());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->Rows()->Count(), 2);
  EXPECT_EQ(grid->Cell(1, 1), u"P"_s);
  EXPECT_EQ(Input(u"Baud"_s)->Old, u"115200"_s);
  // a text value keeps its text; a number is put into its normal form
  EXPECT_EQ(Control<QLineEdit>(u"Serial Number"_s)->text(), u"0012"_s);
  EXPECT_EQ(Input(u"Serial Number"_s)->Old, u"0012"_s);
  EXPECT_FALSE(Control<QLineEdit>(u"Serial Number"_s)->isEnabled()); // no set command
  EXPECT_TRUE(wiz->NotRead().isEmpty()) << wiz->NotRead().join(u", "_s).toStdString();
  // nothing changed: nothing to send
  EXPECT_TRUE(wiz->BuildCommands(true, false)->Count() == 0);
}

TEST_F(ConfigWizard, EditsMakeTheCommitLinesAndFinishSendsThemInOrder) {
  Show();
  Read();
  Control<QLineEdit>(u"Site"_s)->setText(u"Pier 4"_s);
  Control<QComboBox>(u"Mode"_s)->setCurrentIndex(0);
  Control<QCheckBox>(u"Pump"_s)->setChecked(false);
  Control<QLineEdit>(u"Latitude"_s)->setText(u"-41.3"_s);
  Control<QLineEdit>(u"PIN"_s)->setText(u"9999"_s);
  EXPECT_FALSE(wiz->Finish->isEnabled());
  wiz->Pages->SetActivePage(wiz->Commit_Page);
  wiz->PagesChange(wiz.get());
  const QStringList shown = wiz->Commands->toPlainText().split(u'\n');
  const QStringList expected{u"#090"_s,
                             u"#031;Pier 4"_s,
                             u"#035;FIXED"_s,
                             u"#036;OFF"_s,
                             u"#060;********"_s, // the password stays hidden on screen
                             u"#032;-41.3;174.7762;Queens Wharf"_s};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(wiz->Finish->isEnabled());
  EXPECT_FALSE(wiz->Configuration_Warning->isVisibleTo(wiz.get()));
  sim->ClearLog();
  wiz->FinishExecute(wiz.get());
  EXPECT_EQ(wiz->result(), int(QDialog::Accepted)) << dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_TRUE(wiz->FailedCommands().isEmpty());
  QStringList sent = Taken(u"#090"_s);
  const QStringList real{u"#090"_s,     u"#031;Pier 4"_s, u"#035;FIXED"_s,
                         u"#036;OFF"_s, u"#060;9999"_s,   u"#032;-41.3;174.7762;Queens Wharf"_s};
  EXPECT_EQ(sent, real);
  EXPECT_EQ(table.Value(u"Position"_s), u"-41.3;174.7762;Queens Wharf"_s);
  EXPECT_EQ(table.Value(u"PIN"_s), u"9999"_s);
  // each command goes out at least 100 ms after the reply to the one before
  const QList<TSimLogEntry> &log = sim->Log();
  for (int i = 1; i < log.size(); ++i)
    if (log[i].Name != u"Interrupt"_s && log[i - 1].Name != u"Interrupt"_s) {
      EXPECT_GE(log[i].Ms - log[i - 1].Ms, 100u) << log[i].Line.toStdString();
    }
}

TEST_F(ConfigWizard, ARefusedOrUnansweredCommandIsListedAndFinishDoesNotSucceed) {
  table.Add({u"Depth"_s, u"#070"_s, u"#071"_s, u"5"_s, u"ERROR"_s});
  table.Add({u"Rate"_s, u"#072"_s, u"#073"_s, u"5"_s, u"NAK"_s});
  Show();
  Read();
  wiz->Pages->SetActivePage(wiz->Commit_Page);
  wiz->PagesChange(wiz.get());
  wiz->Commands->setPlainText(u"#031;Pier 4\n#071;9\n#073;9\n#099;1"_s);
  wiz->FinishExecute(wiz.get());
  EXPECT_NE(wiz->result(), int(QDialog::Accepted));
  EXPECT_EQ(wiz->FailedCommands(), (QStringList{u"#071;9"_s, u"#073;9"_s, u"#099;1"_s}));
  ASSERT_FALSE(dialogs->Shown.isEmpty());
  EXPECT_EQ(dialogs->Shown.last(), u"The instrument did not accept these commands:\n#071;9\n#073;9\n#099;1"_s);
  EXPECT_EQ(table.Value(u"Site"_s), u"Pier 4"_s); // the accepted one was set
  // a silent instrument accepts nothing either
  sim->SetSilent(true);
  EXPECT_TRUE(MessageOf([&] { wiz->SendCommandList({u"#031;Pier 5"_s}); }).startsWith(u"Instrument not responding"_s));
}

// Firmware whose command table lacks some queries answers them "ERROR": each is asked once, its
// setting shows as refused and stays unknown, and it never goes back to the instrument nor into
// a file as a value.
TEST_F(ConfigWizard, ARefusedQueryIsAskedOnceAndLeavesItsSettingUnknown) {
  RefuseQueries();
  Show();
  Read();
  ASSERT_TRUE(wiz->Pages->ActivePage()->objectName().startsWith(u"Config_Page"_s))
      << dialogs->Shown.join(u" | "_s).toStdString();
  for (const QString &get : kRefusedQueries)
    EXPECT_EQ(sim->Count(get), 1) << get.toStdString();
  for (const QString &name : {u"Site"_s, u"Latitude"_s, u"Longitude"_s, u"Site Info"_s}) {
    EXPECT_EQ(Control<QLineEdit>(name)->text(), QString()) << name.toStdString();
    EXPECT_EQ(Control<QLineEdit>(name)->placeholderText(), u"refused"_s) << name.toStdString();
  }
  EXPECT_EQ(Control<QComboBox>(u"Mode"_s)->currentIndex(), -1);
  EXPECT_EQ(Control<QCheckBox>(u"Pump"_s)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(static_cast<TCustomConfigFrame *>(Input(u"Tare"_s)->Control())->Text(), QString());
  auto *clock = dynamic_cast<TfmeClock *>(Input(u"Clock"_s)->Control());
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->DeviceTime(), 0);
  EXPECT_EQ(clock->Device_Date->text(), u"refused"_s);
  EXPECT_EQ(dynamic_cast<TksConfigGrid *>(Input(u"Module"_s)->Owner())->Rows()->Count(), 0);
  for (const QString &name : {u"Site"_s, u"Mode"_s, u"Pump"_s, u"Latitude"_s, u"Clock"_s, u"Tare"_s, u"Address"_s}) {
    EXPECT_TRUE(wiz->Refused().contains(name)) << name.toStdString();
    EXPECT_EQ(Input(name)->Old, QString()) << name.toStdString();
  }
  EXPECT_EQ(Control<QLineEdit>(u"Interval"_s)->text(), u"250"_s); // what it answered is shown
  ASSERT_FALSE(dialogs->Shown.isEmpty());
  EXPECT_TRUE(dialogs->Shown.last().contains(u"\nSite (refused by the instrument)\n"_s))
      << dialogs->Shown.last().toStdString();
  // unknown values pass the page checks and are sent and saved as nothing
  for (TTabSheet *page : wiz->ConfigSheets())
    EXPECT_TRUE(wiz->ValidatePage(wiz.get(), page, false)) << page->objectName().toStdString();
  EXPECT_TRUE(wiz->BuildCommands(true, false)->ToStringList().isEmpty())
      << wiz->BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
  TTempDir out;
  ASSERT_TRUE(wiz->WriteConfigFile(out.File(u"refusing.cfg"_s)));
  const QByteArray file = ReadAll(out.File(u"refusing.cfg"_s));
  EXPECT_FALSE(file.contains("ERROR")) << file.toStdString();
  for (const char *line : {"\r\n#031;", "\r\n#032;", "\r\n#035;", "\r\n#036;"})
    EXPECT_FALSE(file.contains(line)) << line;
  EXPECT_TRUE(file.contains("\r\n#030;250\r\n"));
  // a value the user gives is sent
  Control<QLineEdit>(u"Site"_s)->setText(u"Pier 4"_s);
  EXPECT_EQ(wiz->BuildCommands(true, false)->ToStringList(), (QStringList{u"#090"_s, u"#031;Pier 4"_s}));
  // a clock the instrument will not give back says so
  clock->PC_Sync->setChecked(true);
  EXPECT_EQ(MessageOf([&] { clock->SetInstrumentClock(&instrument); }),
            u"Real-time Clock not confirmed: the instrument refused to give its clock (\"#010\")"_s);
}

TEST_F(ConfigWizard, DownloadWritesTheConfigurationFile) {
  Show();
  TTempDir out;
  const QString file = out.File(u"new/folder/profiler.cfg"_s);
  dialogs->Files.push_back(file);
  dialogs->Answers.push_back(mrNo);
  wiz->Configuration_Download->setChecked(true);
  wiz->NextExecute(wiz.get());
  EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Instrument_Page); // No: stays
  EXPECT_EQ(wiz->ConfigFile(), file);
  const QByteArray written = ReadAll(file);
  EXPECT_EQ(written, ReadAll(QStringLiteral(QUILLET_TEST_DATA "/config/Configurable.cfg")));
  EXPECT_FALSE(written.contains("4711")); // a password is never written to a file
}

TEST_F(ConfigWizard, NewBlankConfigurationAsksNothingAndBuildsItsCommands) {
  Show(true);
  ASSERT_TRUE(wiz->Configuration_New->isVisibleTo(wiz.get()));
  wiz->Configuration_New->setChecked(true);
  wiz->NextExecute(wiz.get());
  EXPECT_TRUE(wiz->Pages->ActivePage()->objectName().startsWith(u"Config_Page"_s));
  EXPECT_TRUE(sim->Log().isEmpty()); // not even woken
  // nothing was read: an empty old value compares as text
  Control<QLineEdit>(u"Gain"_s)->setText(u"2.5"_s);
  Control<QLineEdit>(u"Latitude"_s)->setText(u"-41.3"_s);
  // a never-read position with a blank longitude is no command: the page asks for it
  EXPECT_EQ(wiz->BuildCommands(true, false)->ToStringList(), (QStringList{u"#090"_s, u"#034;2.5"_s}));
  TTabSheet *page = nullptr;
  for (TTabSheet *sheet : wiz->ConfigSheets())
    if (sheet->isAncestorOf(Input(u"Latitude"_s)->Control())) page = sheet;
  ASSERT_NE(page, nullptr);
  Control<QLineEdit>(u"Interval"_s)->setText(u"60"_s); // its own limits pass
  dialogs->Shown.clear();
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), page, true));
  EXPECT_EQ(dialogs->Shown.value(0), u"Please supply a value for Longitude"_s);
  Control<QLineEdit>(u"Longitude"_s)->setText(u"174.8"_s);
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), page, true));
  EXPECT_EQ(wiz->BuildCommands(true, false)->ToStringList(),
            (QStringList{u"#090"_s, u"#030;60"_s, u"#034;2.5"_s, u"#032;-41.3;174.8;"_s}));
}

// The instrument takes the first line and is then unplugged: the lines that never reached it
// are failures, and Finish is no success.
TEST_F(ConfigWizard, LinesThatNeverReachedTheInstrumentFail) {
  TSimCommand drop;
  drop.Code = u"#077"_s;
  drop.Name = u"OkThenDrop"_s;
  drop.Action = u"okdrop"_s;
  sim->MutableProfile().Commands << drop;
  sim->SetHandler(u"okdrop"_s, [](TSimInstrument &S, const TSimCommand &, const QString &) {
    S.SendReply(QByteArray());
    S.At(S.NextDueMs() == UINT64_MAX ? 0 : S.NextDueMs() + 50, [&S] { S.Drop(u"unplugged"_s); });
  });
  Show();
  Read();
  wiz->Pages->SetActivePage(wiz->Commit_Page);
  wiz->PagesChange(wiz.get());
  wiz->Commands->setPlainText(u"#077;1\n#031;Pier 4\n#035;FIXED"_s);
  wiz->FinishExecute(wiz.get());
  EXPECT_EQ(table.Value(u"Site"_s), u"Harbour Mouth"_s);
  EXPECT_EQ(wiz->FailedCommands(), (QStringList{u"#031;Pier 4"_s, u"#035;FIXED"_s}));
  EXPECT_NE(wiz->result(), int(QDialog::Accepted));
}

// Showing what was read is no edit: values with leading zeros, composed or alone, stay out of the
// commit list; a lone radio button checked gives its value.
TEST_F(ConfigWizard, OnlyWhatTheUserChangedIsCommitted) {
  table.SetValue(u"Interval"_s, u"0250"_s);
  table.SetValue(u"Position"_s, u"-41.2865;0174.7762;Queens Wharf"_s);
  Show();
  Read();
  EXPECT_EQ(Control<QLineEdit>(u"Interval"_s)->text(), u"0250"_s);
  EXPECT_TRUE(wiz->BuildCommands(true, false)->ToStringList().isEmpty())
      << wiz->BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
  Control<QLineEdit>(u"Site Info"_s)->setText(u"Pier 4"_s);
  Control<QRadioButton>(u"Echo"_s)->setChecked(true);
  EXPECT_EQ(wiz->BuildCommands(true, false)->ToStringList(),
            (QStringList{u"#090"_s, u"#038;ON"_s, u"#032;-41.2865;174.7762;Pier 4"_s}));
}

// A button's command the instrument refuses is reported, not passed over.
TEST_F(ConfigWizard, ARefusedButtonCommandIsReported) {
  Show();
  Read();
  sim->SetFault(TSimFault::NakAll);
  dialogs->Answers.push_back(mrOk);
  dialogs->Shown.clear();
  Control<QPushButton>(u"Zero Pressure"_s)->click();
  EXPECT_EQ(sim->Count(u"#041"_s), 1);
  ASSERT_EQ(dialogs->Shown.size(), 2) << dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_EQ(dialogs->Shown.last(), u"The instrument did not accept \"Zero Pressure\" (#041)"_s);
}

// A type whose pages hold only frames: the frames' read counts, and only frames that were read
// and changed, or set by the user, reach the commit list.
TEST_F(ConfigWizard, FramesAreReadAndCommittedOnlyWhenChanged) {
  table.SetValue(u"Interval"_s, u"1;1"_s); // the sampling frame's trip start and increment
  table.Add({u"TideMode"_s, u"#106"_s, u"#105"_s, u"USER"_s, {}});
  table.Add({u"TideUnits"_s, u"#071"_s, u"#070"_s, u"M"_s, {}});
  table.Add({u"TideGain"_s, u"#108"_s, u"#107"_s, u"1.025"_s, {}});
  table.Add({u"TideOffset"_s, u"#110"_s, u"#109"_s, u"0.5"_s, {}});
  table.Add({u"Low"_s, u"#112"_s, u"#111"_s, u"2.0;0"_s, {}});
  table.Add({u"High"_s, u"#114"_s, u"#113"_s, u"12.0;10"_s, {}});
  table.Add({u"S115"_s, u"#115"_s, {}, u"1"_s, {}});
  table.Add({u"S116"_s, u"#116"_s, {}, u"1"_s, {}});
  table.Add({u"Sampling"_s, u"#004"_s, u"#003"_s, u"BURST;4;40;600;FIXED;8"_s, {}});
  wiz = std::make_unique<TwizConfig>();
  wiz->MainForm = true;
  wiz->CreateForm();
  wiz->SetInstrument(&instrument);
  wiz->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(wiz->LoadInstrumentType(u"Test Sampler"_s));
  wiz->Interrupt_Timeout_Edit->setValue(5);
  wiz->Pages->SetActivePage(wiz->Instrument_Page);
  // a new blank configuration left alone sends nothing
  wiz->Configuration_New->setChecked(true);
  wiz->NextExecute(wiz.get());
  EXPECT_TRUE(wiz->BuildCommands(true, false)->ToStringList().isEmpty())
      << wiz->BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
  // read: the wizard moves on; nothing changed, nothing to send
  wiz->Pages->SetActivePage(wiz->Instrument_Page);
  Read();
  EXPECT_NE(wiz->Pages->ActivePage(), wiz->Instrument_Page);
  EXPECT_TRUE(wiz->NotRead().isEmpty()) << wiz->NotRead().join(u", "_s).toStdString();
  EXPECT_TRUE(wiz->BuildCommands(true, false)->ToStringList().isEmpty())
      << wiz->BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
  auto *sampling = dynamic_cast<TfmeSampling *>(Input(u"Sampling"_s)->Control());
  ASSERT_NE(sampling, nullptr);
  sampling->Burst_Period->setText(u"20"_s);
  EXPECT_EQ(wiz->BuildCommands(true, false)->ToStringList(), QStringList{u"#003;BURST;4;80;600;FIXED;8\r\n#029;1;1"_s});
  // a frame that could not be read is named, and its form's defaults are not sent
  wiz->Pages->SetActivePage(wiz->Instrument_Page);
  table.OnQuery = [&](const QString &Get) {
    if (Get == u"#004"_s) sim->SetSilent(true);
  };
  Read();
  EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Instrument_Page);
  EXPECT_EQ(wiz->NotRead(), (QStringList{u"Sampling"_s, u"Tide Calibration"_s}));
  ASSERT_FALSE(dialogs->Shown.isEmpty());
  EXPECT_EQ(dialogs->Shown.last(), u"These values were not read from the instrument:\nSampling\nTide Calibration"_s);
}

TEST_F(ConfigWizard, SilentInstrumentReadIsCancelledAtOnceAndNamesWhatWasNotRead) {
  Show();
  table.OnQuery = [&](const QString &Get) {
    if (Get != u"#030"_s) return;
    sim->SetSilent(true);
    QTimer::singleShot(0, wiz.get(), [&] { wiz->CancelExecute(wiz.get()); });
  };
  const uint64_t start = clock->Milliseconds();
  Read();
  EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Instrument_Page);
  EXPECT_LT(clock->Milliseconds() - start, 2000u);     // not even the time-out of the reply in progress
  EXPECT_EQ(Taken(u"#030"_s), QStringList{u"#030"_s}); // nothing asked after the cancel
  for (const QString &name : {u"Interval"_s, u"Gain"_s, u"Latitude"_s, u"Tare"_s})
    EXPECT_TRUE(wiz->NotRead().contains(name)) << name.toStdString();
  EXPECT_FALSE(wiz->NotRead().contains(u"Site"_s));
  ASSERT_FALSE(dialogs->Shown.isEmpty());
  EXPECT_TRUE(dialogs->Shown.last().startsWith(u"These values were not read from the instrument:\nInterval\n"_s));
}

// The Site changed and the wizard at its Commit page, as the user leaves it before Finish.
static void EditSiteForCommit(ConfigWizard &T) {
  T.Control<QLineEdit>(u"Site"_s)->setText(u"Harbour Mouth 4"_s);
  T.wiz->Pages->SetActivePage(T.wiz->Commit_Page);
  T.wiz->PagesChange(T.wiz.get());
  ASSERT_TRUE(T.wiz->Finish->isEnabled());
  T.sim->ClearLog();
}

// Finish pressed again while the commit still wakes the instrument starts no second commit: the
// commands go once and the wizard tells them taken, never refused.
TEST_F(ConfigWizard, FinishPressedAgainWhileTheCommitWakesTheInstrumentStartsNothing) {
  Show();
  Read();
  EditSiteForCommit(*this);
  sim->SetSilent(true);
  int polls = 0;
  dialogs->PressWhen = [&](const QString &) {
    if (polls++ == 0) {
      sim->SetSilent(false);
      wiz->Finish->click();
    }
    return false;
  };
  wiz->Finish->click();
  ASSERT_GT(polls, 0) << "the wake-up was answered at once";
  EXPECT_EQ(wiz->result(), int(QDialog::Accepted)) << dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_EQ(Taken(u"#090"_s), (QStringList{u"#090"_s, u"#031;Harbour Mouth 4"_s}));
  EXPECT_EQ(table.Value(u"Site"_s), u"Harbour Mouth 4"_s);
  for (const QString &shown : std::as_const(dialogs->Shown))
    EXPECT_FALSE(shown.contains(u"did not accept"_s)) << shown.toStdString();
}

// The wizard's Cancel, and its window's close, while the commit wakes an instrument that never
// answers end the wake-up within 2 s, long before its time-out: nothing goes, nothing is told
// refused or unanswered, and the instrument takes requests again afterwards.
TEST_F(ConfigWizard, CancelOrCloseDuringTheCommitsWakeUpEndsIt) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the window's close" : "Cancel");
    Show();
    Read();
    EditSiteForCommit(*this);
    wiz->Interrupt_Timeout_Edit->setValue(60);
    sim->SetSilent(true);
    bool pressed = false;
    uint64_t pressedAt = 0;
    dialogs->PressWhen = [&](const QString &) {
      if (!pressed) {
        pressed = true;
        pressedAt = clock->Milliseconds();
        if (close)
          wiz->close();
        else
          wiz->Cancel->click();
      }
      return false;
    };
    const qsizetype shown = dialogs->Shown.size();
    wiz->Finish->click();
    const uint64_t ended = clock->Milliseconds();
    dialogs->PressWhen = nullptr;
    sim->SetSilent(false);
    ASSERT_TRUE(pressed) << "the wake-up was answered at once";
    EXPECT_LT(ended - pressedAt, 2000u);
    EXPECT_FALSE(sim->Received().contains("#031;")) << "a command went after the cancel";
    for (const QString &text : dialogs->Shown.mid(shown))
      EXPECT_TRUE(!text.contains(u"did not accept"_s) && !text.contains(u"not responding"_s)) << text.toStdString();
    EXPECT_NE(wiz->result(), int(QDialog::Accepted));
    EXPECT_FALSE(instrument.RequestsAborted());
  }
}

TEST_F(ConfigWizard, PagesShowEachInputAsItsControlAndCheckTheirLimits) {
  Show();
  Read();
  EXPECT_EQ(wiz->ConfigSheets().size(), 3);
  EXPECT_EQ(wiz->Pages->PageCount() - 1, wiz->Pages->IndexOf(wiz->Commit_Page));
  auto *interval = Control<TConfigEditControl>(u"Interval"_s);
  EXPECT_EQ(interval->LabelCaptions().Left(), u"Interval:"_s);
  EXPECT_EQ(interval->toolTip(), u"Interval: Time between samples: s"_s);
  EXPECT_EQ(Control<TConfigEditControl>(u"Gain"_s)->LabelCaptions().Right(), u"Format: 0.00"_s);
  auto *mode = Control<QComboBox>(u"Mode"_s);
  EXPECT_EQ(mode->count(), 3);
  EXPECT_EQ(mode->itemText(2), u"Averaged"_s);
  EXPECT_NE(Control<QRadioButton>(u"Echo"_s), nullptr);
  EXPECT_EQ(Control<QLineEdit>(u"PIN"_s)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Input(u"Baud"_s)->Control(), nullptr);
  EXPECT_EQ(Input(u"Chart"_s)->Control(), nullptr);
  EXPECT_NE(Control<QPushButton>(u"Zero Pressure"_s), nullptr);
  EXPECT_FALSE(Control<QLineEdit>(u"Serial Number"_s)->isEnabled());
  struct {
    QString Text, Message;
  } cases[] = {
      {QString(), u"Value for Interval: must be greater than 1"_s},
      {u"0"_s, u"Value for Interval: must be greater than 1"_s},
      {u"5000"_s, u"Value for Interval: must be less than 3600"_s},
      {u"60"_s, QString()},
  };
  TTabSheet *setup = wiz->ConfigSheets().first();
  for (const auto &c : cases) {
    interval->setText(c.Text);
    dialogs->Shown.clear();
    EXPECT_EQ(wiz->ValidatePage(wiz.get(), setup, true), c.Message.isEmpty()) << c.Text.toStdString();
    EXPECT_EQ(dialogs->Shown.value(0), c.Message);
  }
  // a button asks first when it has a confirmation, then sends its command
  dialogs->Answers.push_back(mrOk);
  Control<QPushButton>(u"Zero Pressure"_s)->click();
  EXPECT_EQ(sim->Count(u"#041"_s), 1);
  // the wizard grows so that a frame's own minimum size fits, and shrinks back on another page
  const QSize remembered = wiz->size();
  TTabSheet *tide = wiz->ConfigSheets().last();
  auto *frame = dynamic_cast<TCustomConfigFrame *>(Input(u"Calibration"_s)->Control());
  ASSERT_NE(frame, nullptr);
  frame->setMinimumWidth(700); // wider than the wizard
  wiz->Pages->SetActivePage(tide);
  wiz->PagesChange(wiz.get());
  QCoreApplication::processEvents();
  EXPECT_TRUE(tide->findChild<QWidget *>(u"Hint"_s)->isHidden());
  const QRect page = GetControlScreenRect(tide);
  const QPoint at = frame->mapToGlobal(QPoint(0, 0));
  EXPECT_LE(at.x() + 700 + 25, page.right() + 1);
  EXPECT_GT(wiz->width(), remembered.width());
  wiz->Pages->SetActivePage(setup);
  wiz->PagesChange(wiz.get());
  EXPECT_EQ(wiz->size(), remembered);
  // a type without configuration cannot be loaded; the generic one loads without pages
  EXPECT_EQ(MessageOf([&] { wiz->InstrumentTypeLoaded(u"Test Unconfigured"_s); }), u"No configuration found"_s);
  EXPECT_NO_THROW(wiz->InstrumentTypeLoaded(u"Generic Instrument"_s));
  EXPECT_TRUE(wiz->ConfigSheets().isEmpty());
}

// An instrument whose value lies outside the catalog's range (Interval 0 against at least 1):
// the value shows as out of range, and the page can be left without changing it, which sends
// nothing; a value the user types outside the range is still refused.
TEST_F(ConfigWizard, AnInstrumentValueOutOfRangeShowsSoAndDoesNotHoldThePage) {
  table.SetValue(u"Interval"_s, u"0"_s);
  Show();
  Read();
  TTabSheet *setup = wiz->ConfigSheets().first();
  ASSERT_EQ(wiz->Pages->ActivePage(), setup) << wiz->Log_Label->text().toStdString();
  auto *interval = Control<TConfigEditControl>(u"Interval"_s);
  EXPECT_EQ(interval->text(), u"0"_s);
  EXPECT_TRUE(interval->OutOfRange());
  EXPECT_EQ(interval->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(interval->RangeText(), u"1 to 3600"_s);
  dialogs->Shown.clear();
  QTest::mouseClick(wiz->Next, Qt::LeftButton);
  EXPECT_NE(wiz->Pages->ActivePage(), setup) << dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_TRUE(dialogs->Shown.isEmpty()) << dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_TRUE(wiz->BuildCommands(true, false)->ToStringList().isEmpty())
      << wiz->BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
  // typed by the user: refused as before; in range again, no longer red
  interval->setText(u"0.5"_s);
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), setup, true));
  EXPECT_EQ(dialogs->Shown.value(0), u"Value for Interval: must be greater than 1"_s);
  interval->setText(u"60"_s);
  EXPECT_FALSE(interval->OutOfRange());
  EXPECT_NE(interval->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), setup, true));
}

TEST(ConfigWizardValues, SameConfigValue) {
  struct {
    const char *A, *B;
    bool Same;
  } cases[] = {
      {"16 Hz", "16", false}, {"Fixed_Rate", "fixed rate", true},
      {"", "", true},         {"", "0", false},
      {"1.0", "1", true},     {"ON", "ONE", true},
      {"ON", "OFF", false},   {"2", "2.0000001", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SameConfigValue(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Same) << c.A << " / " << c.B;
}

// Pictures for a person to look at: written only when QUILLET_SCREENSHOTS names a folder.
struct WizardScreenshotsConfiguration : ConfigWizard {};

TEST_F(WizardScreenshotsConfiguration, Pages) {
  const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  Show();
  auto shoot = [&](const QString &Name) {
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    EXPECT_TRUE(wiz->grab().save(QDir(folder).filePath(Name)));
  };
  shoot(u"config-instrument.png"_s);
  Read();
  Control<QLineEdit>(u"Site"_s)->setText(u"Pier 4"_s);
  Control<QLineEdit>(u"PIN"_s)->setText(u"9999"_s);
  const QList<TTabSheet *> sheets = wiz->ConfigSheets();
  for (int i = 0; i < sheets.size(); ++i) {
    wiz->Pages->SetActivePage(sheets[i]);
    wiz->PagesChange(wiz.get());
    shoot(u"config-page%1.png"_s.arg(i + 1));
  }
  wiz->Pages->SetActivePage(wiz->Commit_Page);
  wiz->PagesChange(wiz.get());
  shoot(u"config-commit.png"_s);
  // the sampling and tide calibration frames, on pages of their own
  ASSERT_TRUE(wiz->LoadInstrumentType(u"Test Sampler"_s));
  const QList<TTabSheet *> frames = wiz->ConfigSheets();
  ASSERT_EQ(frames.size(), 2);
  for (int i = 0; i < frames.size(); ++i) {
    wiz->Pages->SetActivePage(frames[i]);
    wiz->PagesChange(wiz.get());
    shoot(u"config-frames%1.png"_s.arg(i + 1));
  }
}

// The pages after a read from firmware that refuses the site, position, mode, pump, clock, tare and
// module queries.
TEST_F(WizardScreenshotsConfiguration, RefusedQueries) {
  const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  RefuseQueries();
  Show();
  Read();
  const QList<TTabSheet *> sheets = wiz->ConfigSheets();
  for (int i = 0; i < sheets.size(); ++i) {
    wiz->Pages->SetActivePage(sheets[i]);
    wiz->PagesChange(wiz.get());
    for (int n = 0; n < 20; ++n)
      QCoreApplication::processEvents();
    EXPECT_TRUE(wiz->grab().save(QDir(folder).filePath(u"config-refused-page%1.png"_s.arg(i + 1))));
  }
}
