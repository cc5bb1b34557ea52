// Every instrument wizard opened the way the main window opens it (a dialog with that window as
// its parent), with the shipped catalog alone, against the simulator's profiles: connect, read
// and set a configuration with its pages and frames, set the clock and the tare, and download or
// sync the memory.
#include "DateUtils.h"
#include "SimCommandFamilies.h"
#include "SimMemory.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include "ksCalibrationFrame.h"
#include "ksClockFrame.h"
#include "ksConfigWizard.h"
#include "ksDownloadWizard.h"
#include "ksRecordingWizard.h"
#include "ksSamplingFrame.h"
#include "ksTareFrame.h"
#include "ksTideCalibration.h"
#include <QDirIterator>

using namespace Qt::StringLiterals;

namespace {
// A profile of the simulator as quillet-sim serves it: its command families and its memory.
struct TShippedRig {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim;
  std::shared_ptr<TSimFamilies> Families;
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;
  QWidget MainWindow;
  TFormatSettings Saved;

  explicit TShippedRig(const QString &Profile) : Sim(TSimScope::Named(Profile)) {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
    QString error;
    EXPECT_TRUE(AddSimFamilies(*Sim, Sim->Profile().Families, Families, error)) << error.toStdString();
    EXPECT_TRUE(InstallSimProfileMemory(*Sim, Memory, error)) << error.toStdString();
    MainWindow.show();
  }
  ~TShippedRig() {
    I.Disconnect();
    RestoreFormatSettings(Saved);
  }
  QStringList Files() const {
    QStringList found;
    for (QDirIterator it(Dir.Path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      found << QFileInfo(it.next()).fileName();
    return found;
  }
};

// The input of a configuration page by name.
TCustomConfigInput *InputOf(TwizConfig &W, const QString &Name) {
  TCustomConfigInput *found = nullptr;
  std::function<void(TCustomConfigGroup *)> walk = [&](TCustomConfigGroup *g) {
    for (int i = 0; i < g->Items()->Count(); ++i) {
      TksConfigCode *c = g->Items()->GetItem(i);
      if (auto *sub = dynamic_cast<TCustomConfigGroup *>(c)) walk(sub);
      if (auto *in = dynamic_cast<TCustomConfigInput *>(c); in && in->CodeName() == Name) found = in;
    }
  };
  for (int i = 0; i < W.ConfigPages()->Count(); ++i)
    walk(W.ConfigPages()->GetItem(i));
  return found;
}

QString SimLog(TShippedRig &R) {
  QStringList lines;
  for (const TSimLogEntry &e : R.Sim->Log())
    lines << e.Line;
  return lines.join(u" | "_s);
}

template <class T> void Show(T &W, TShippedRig &R) {
  W.CreateForm();
  W.SetInstrument(&R.I);
  W.show();
  QCoreApplication::processEvents();
}

struct TShippedCase {
  const char *Profile, *Type;
  // the user's edit on the configuration pages, and what the instrument then holds
  std::function<void(TwizConfig &)> Edit;
  std::function<QString(TShippedRig &)> Held;
  const char *Expected;
  bool Tare, Sync;
};

const TShippedCase kCases[] = {
    {"Profiler", "CORVA CTD",
     [](TwizConfig &W) { qobject_cast<QLineEdit *>(InputOf(W, u"Site"_s)->Control())->setText(u"Pier 4"_s); },
     [](TShippedRig &R) { return R.Sim->Value(u"#031"_s); }, "Pier 4", true, false},
    {"Tide Gauge", "Tide Gauge",
     [](TwizConfig &W) {
       auto *f = dynamic_cast<TfmeSampling *>(InputOf(W, u"Sampling"_s)->Control());
       f->Burst_Period->setText(u"20"_s);
     },
     [](TShippedRig &R) { return R.Families->Sampling; }, "BURST;4;80;600;FIXED;8", false, false},
    {"Current Meter", "RZN Current Meter",
     [](TwizConfig &W) { qobject_cast<QLineEdit *>(InputOf(W, u"Sample Interval"_s)->Control())->setText(u"300"_s); },
     [](TShippedRig &R) { return R.Sim->Value(u"#030"_s); }, "300", false, false},
    {"Level Recorder", "JWC Level Recorder",
     [](TwizConfig &W) { qobject_cast<QLineEdit *>(InputOf(W, u"Sample Interval"_s)->Control())->setText(u"120"_s); },
     [](TShippedRig &R) { return R.Sim->Value(u"#030"_s); }, "120", false, true},
};
} // namespace

TEST(ShippedCatalogWizards, EveryWizardWorksAgainstTheSimulator) {
  for (const TShippedCase &c : kCases) {
    SCOPED_TRACE(c.Profile);
    TShippedRig r(QString::fromLatin1(c.Profile));
    const QString type = QString::fromLatin1(c.Type);
    // ---- connection ----
    {
      TwizConnection w(&r.MainWindow);
      Show(w, r);
      EXPECT_TRUE(w.Connection_Page->Enabled());
      w.SetPortName(r.Sim.PortName());
      w.SetInstrument_Type(type);
      w.FinishExecute(&w);
      EXPECT_EQ(w.result(), int(QDialog::Accepted)) << r.Dialogs->Shown.join(u" | "_s).toStdString();
      EXPECT_TRUE(r.I.Connected());
      EXPECT_EQ(r.I.InstrumentType(), type);
      w.hide();
    }
    r.I.CharDelay = 0;
    // ---- configuration: read, the frames, an edit committed ----
    {
      TwizConfig w(&r.MainWindow);
      Show(w, r);
      EXPECT_TRUE(w.Connection_Page->Enabled());
      EXPECT_TRUE(w.Commit_Page->Enabled());
      ASSERT_TRUE(w.LoadInstrumentType(type));
      ASSERT_FALSE(w.ConfigSheets().isEmpty());
      r.I.CharDelay = 0;
      w.Interrupt_Timeout_Edit->setValue(5);
      w.Pages->SetActivePage(w.Instrument_Page);
      w.Configuration_Read->setChecked(true);
      ASSERT_EQ(MessageOf([&] { w.NextExecute(&w); }), QString()) << SimLog(r).toStdString();
      ASSERT_TRUE(w.ConfigSheets().contains(w.Pages->ActivePage()))
          << w.Log_Label->text().toStdString() << " / " << r.Dialogs->Shown.join(u" | "_s).toStdString();
      EXPECT_TRUE(w.NotRead().isEmpty()) << w.NotRead().join(u", "_s).toStdString();
      EXPECT_TRUE(w.BuildCommands(true, false)->ToStringList().isEmpty())
          << w.BuildCommands(true, false)->ToStringList().join(u" | "_s).toStdString();
      if (TCustomConfigInput *serial = InputOf(w, u"Serial Number"_s)) {
        EXPECT_EQ(serial->Old, r.Sim->Value(u"#020"_s));
      }
      c.Edit(w);
      for (TTabSheet *page : w.ConfigSheets())
        EXPECT_TRUE(w.ValidatePage(&w, page, false)) << page->objectName().toStdString();
      w.Pages->SetActivePage(w.Commit_Page);
      w.PagesChange(&w);
      EXPECT_TRUE(w.Finish->isEnabled()) << w.Commands->toPlainText().toStdString();
      EXPECT_EQ(MessageOf([&] { w.FinishExecute(&w); }), QString()) << SimLog(r).toStdString();
      EXPECT_TRUE(w.FailedCommands().isEmpty()) << w.FailedCommands().join(u" | "_s).toStdString();
      EXPECT_EQ(c.Held(r), QString::fromLatin1(c.Expected));
      // the clock frame sets the instrument's clock
      auto *clock = dynamic_cast<TfmeClock *>(InputOf(w, u"Clock"_s)->Control());
      ASSERT_NE(clock, nullptr);
      r.Families->ClockOffsetSeconds = -3600;
      clock->PC_Sync->setChecked(true);
      EXPECT_EQ(MessageOf([&] { clock->SetInstrumentClock(&r.I); }), QString());
      EXPECT_LT(std::fabs(r.Families->ClockOffsetSeconds), 2.0);
      if (c.Tare) {
        auto *tare = dynamic_cast<TfmeTare *>(InputOf(w, u"Tare"_s)->Control());
        ASSERT_NE(tare, nullptr);
        r.Families->TarePressure = 0.25;
        r.Dialogs->Answers = {mrOk, mrOk};
        EXPECT_EQ(MessageOf([&] { tare->Write(&r.I); }), QString());
        EXPECT_TRUE(r.Families->Tare.startsWith(u"0.25"_s)) << r.Families->Tare.toStdString();
        auto *calibration = dynamic_cast<TfmeCalibration *>(InputOf(w, u"Calibration"_s)->Control());
        ASSERT_NE(calibration, nullptr);
        EXPECT_GE(calibration->Sensors()->Count(), 3);
      }
      if (TCustomConfigInput *tideInput = InputOf(w, u"Tide Calibration"_s)) {
        auto *tide = dynamic_cast<TfmeTideCalibration *>(tideInput->Control());
        ASSERT_NE(tide, nullptr);
        EXPECT_TRUE(tide->User->isChecked());
      }
      w.hide();
    }
    // ---- the memory: download, or sync for a logger of day folders ----
    r.Memory->Add(c.Sync ? u"202401\\15\\D01.BIN"_s : u"CAST01.BIN"_s, QByteArray(300, 'a'),
                  EncodeDateTime(2024, 1, 15, 10, 30, 0, 0));
    r.Dialogs->Answers = {mrYes, mrYes}; // create the folder; the invented bytes are no data file: go on
    if (c.Sync) {
      TwizSync w(&r.MainWindow);
      Show(w, r);
      w.Sync_Path->setEditText(r.Dir.Path());
      w.Sync_Latest_Days->setValue(1);
      w.Sync_Range_Start->setDate(QDate(2024, 1, 15));
      EXPECT_EQ(MessageOf([&] { w.Apply(); }), QString());
      w.hide();
    } else {
      TwizDownload w(&r.MainWindow);
      Show(w, r);
      EXPECT_TRUE(w.Connection_Page->Enabled());
      w.InstrumentTypeLoaded(type);
      w.File_Path->setEditText(r.Dir.Path());
      w.Pages->SetActivePage(w.Files_Page);
      w.Interrupt_Timeout_Edit->setValue(5);
      ASSERT_EQ(MessageOf([&] { w.Files_RefreshClick(&w); }), QString()) << SimLog(r).toStdString();
      ASSERT_EQ(w.Files_Grid->rowCount(), 1) << w.Files_Label->text().toStdString();
      w.SetRowChecked(0, true);
      w.Pages->SetActivePage(w.Apply_Page);
      w.FinishExecute(&w);
      w.hide();
    }
    EXPECT_EQ(r.Memory->Downloads, 1);
    EXPECT_EQ(r.Files().filter(u".bin"_s, Qt::CaseInsensitive).size(), 1) << r.Files().join(u", "_s).toStdString();
  }
}

namespace {
// The configuration wizard on the rig's port, for a CORVA CTD that answers at once.
void OpenForTheProfiler(TwizConfig &W, TShippedRig &R) {
  R.I.SetPortName(R.Sim.PortName());
  Show(W, R);
  ASSERT_TRUE(W.LoadInstrumentType(u"CORVA CTD"_s));
  R.I.CharDelay = 0;
  W.Interrupt_Timeout_Edit->setValue(5);
}
} // namespace

// Another profiler on the same port: the pages show what it answered, nothing of the one before
// (its sensors, their calibrations, its settings).
TEST(ShippedCatalogWizards, AConfigurationReadShowsOnlyTheInstrumentOnThePortNow) {
  TShippedRig r(u"Profiler"_s);
  TwizConfig w(&r.MainWindow);
  ASSERT_NO_FATAL_FAILURE(OpenForTheProfiler(w, r));
  auto read = [&] {
    w.Pages->SetActivePage(w.Instrument_Page);
    w.Configuration_Read->setChecked(true);
    EXPECT_EQ(MessageOf([&] { w.NextExecute(&w); }), QString()) << SimLog(r).toStdString();
    EXPECT_TRUE(w.ConfigSheets().contains(w.Pages->ActivePage())) << r.Dialogs->Shown.join(u" | "_s).toStdString();
  };
  auto *calibration = dynamic_cast<TfmeCalibration *>(InputOf(w, u"Calibration"_s)->Control());
  ASSERT_NE(calibration, nullptr);
  auto *site = qobject_cast<QLineEdit *>(InputOf(w, u"Site"_s)->Control());
  ASSERT_NE(site, nullptr);
  read();
  EXPECT_GE(calibration->Sensors()->IndexOf(u"Oxygen"_s), 0);
  EXPECT_EQ(r.I.SensorList()->Values(u"Sample_Interval"_s), u"250"_s);
  EXPECT_EQ(site->text(), u"Harbour Mouth"_s);
  // the next one: one module, another interval, and a site it will not tell
  r.Sim->MutableProfile().FindCommand(u"#050"_s)->Reply = u"1;CT;2;1"_s;
  r.Sim->SetValue(u"#030"_s, u"2"_s);
  r.Sim->MutableProfile().Commands.removeIf([](const TSimCommand &c) { return c.Code == u"#031"_s; });
  read();
  EXPECT_LT(calibration->Sensors()->IndexOf(u"Oxygen"_s), 0);
  EXPECT_GE(calibration->Sensors()->IndexOf(u"Conductivity"_s), 0);
  EXPECT_EQ(r.I.SensorList()->Values(u"Sample_Interval"_s), u"2"_s);
  EXPECT_EQ(qobject_cast<QLineEdit *>(InputOf(w, u"Sample Interval"_s)->Control())->text(), u"2"_s);
  EXPECT_EQ(site->text(), QString());
  EXPECT_EQ(InputOf(w, u"Site"_s)->Old, QString());
  w.hide();
}

// Firmware that refuses the sensor queries: each is asked once, and the read names the sensors'
// calibration as refused rather than showing an instrument with no sensors.
TEST(ShippedCatalogWizards, ARefusedSensorListIsAskedOnceAndTheUserIsTold) {
  TShippedRig r(u"Refusing Profiler"_s);
  TwizConfig w(&r.MainWindow);
  ASSERT_NO_FATAL_FAILURE(OpenForTheProfiler(w, r));
  w.Pages->SetActivePage(w.Instrument_Page);
  w.Configuration_Read->setChecked(true);
  EXPECT_EQ(MessageOf([&] { w.NextExecute(&w); }), QString()) << SimLog(r).toStdString();
  for (const QString &get : {u"#051"_s, u"#052"_s})
    EXPECT_EQ(r.Sim->Count(get), 1) << get.toStdString() << ": " << SimLog(r).toStdString();
  // once for the modules grid, once for the sensor list
  EXPECT_EQ(r.Sim->Count(u"#050"_s), 2) << SimLog(r).toStdString();
  EXPECT_EQ(r.I.SensorListRefused(), u"#050"_s);
  EXPECT_TRUE(w.Refused().contains(u"Calibration"_s)) << w.Refused().join(u'|').toStdString();
  ASSERT_FALSE(r.Dialogs->Shown.isEmpty());
  EXPECT_TRUE(r.Dialogs->Shown.last().contains(u"\nCalibration (refused by the instrument)"_s))
      << r.Dialogs->Shown.last().toStdString();
  w.hide();
}

// The recording wizard too keeps its Connection page when a main window opens it.
TEST(ShippedCatalogWizards, TheRecordingWizardKeepsItsConnectionPageInADialog) {
  TShippedRig r(u"Profiler"_s);
  TwizRecord w(&r.MainWindow);
  Show(w, r);
  EXPECT_TRUE(w.isWindow());
  EXPECT_TRUE(w.Connection_Page->Enabled());
  w.hide();
}

// The tide calibration wizard, opened by the main window on the tide gauge: reads the
// calibration the instrument holds and sends the user's gain back.
TEST(ShippedCatalogWizards, TheTideCalibrationWizardReadsAndSetsTheTideGauge) {
  TShippedRig r(u"Tide Gauge"_s);
  TShippedCatalog::Define(r.I, u"Tide Gauge"_s, r.Sim.PortName());
  ASSERT_TRUE(r.I.Connect()) << r.I.LastError().toStdString();
  ASSERT_TRUE(r.I.SendInterrupt(true, 5, 1));
  TwizTideCalibration w(&r.MainWindow);
  Show(w, r);
  EXPECT_TRUE(w.isWindow());
  EXPECT_EQ(MessageOf([&] { w.Read_Calibration(&w); }), QString());
  TfmeTideCalibration &f = *w.Frame;
  EXPECT_TRUE(f.User->isChecked());
  EXPECT_EQ(f.User_Gain->text(), u"1.025"_s);
  EXPECT_EQ(f.User_Offset->text(), u"0.5"_s);
  f.User_Gain->setText(u"0.993"_s);
  EXPECT_EQ(w.Send_Calibration(&w), 4) << SimLog(r).toStdString();
  EXPECT_EQ(r.Families->TideGain, u"0.993"_s);
  EXPECT_EQ(r.Families->TideMode, u"USER"_s);
  w.hide();
}

namespace {
struct TRecordCase {
  const char *Profile, *Type, *Format;
  // on the format's own page, with the instrument streaming
  std::function<void(TwizRecord &, TShippedRig &)> Arrange;
  std::function<QString(TwizRecord &)> Shown; // a record's first value as previewed
  const char *FirstValue;
  const char *Recorded; // in every line the recording writes
};

const TRecordCase kRecordCases[] = {
    {"Profiler", "CORVA CTD", "Delimited Text",
     [](TwizRecord &W, TShippedRig &R) {
       W.Delimiters_Frame->TAB->setChecked(false);
       W.Delimiters_Frame->Comma->setChecked(true);
       R.I.SendString(u"#\n#001\n"_s, false); // awake, then run
       R.Sim.Advance(200);
       W.Preview_Clear(); // the command's echo
       R.Sim.Advance(1000);
     },
     // the first line follows the run command's prompt on its line: the second is whole
     [](TwizRecord &W) { return W.Preview_Grid->Cells(1, 2); }, "0.75", ","},
    {"Tide Gauge", "Tide Gauge", "Fixed Width Text",
     [](TwizRecord &W, TShippedRig &R) {
       R.Sim.Advance(2500);
       W.Fixed_Frame->AddColumn(9);
       W.Fixed_Frame->AddColumn(17);
       W.Format_Type_Change(W.Fixed_Frame);
     },
     [](TwizRecord &W) { return W.Fixed_Preview_Grid->Cells(1, 1); }, "2.415", "  12.6"},
    {"GPS Receiver", "Generic Instrument", "NMEA 0183",
     [](TwizRecord &W, TShippedRig &R) {
       W.NMEA_Scan->click();
       R.Sim.Advance(3500);
       for (int row = 1; row < W.NMEA_Grid->RowCount(); ++row)
         if (W.NMEA_Grid->Cells(0, row).endsWith(u"GGA"_s)) W.NMEA_Grid->SetRow(row);
       W.NMEA_Add->click();
     },
     [](TwizRecord &W) { return W.NMEAStrings(); }, "$GPGGA", "$GP"},
};
} // namespace

// The recording wizard through all its pages, opened by the main window, on each streaming
// profile: the format's page previews the instrument's lines, Finish gives what the recording
// takes, and a recording made from it writes the lines.
TEST(ShippedCatalogWizards, TheRecordingWizardRecordsEveryStreamingProfile) {
  for (const TRecordCase &c : kRecordCases) {
    SCOPED_TRACE(c.Profile);
    TShippedRig r(QString::fromLatin1(c.Profile));
    TwizRecord w(&r.MainWindow);
    w.SetModes(true, AllowedRecordingModes);
    Show(w, r);
    EXPECT_TRUE(w.isWindow());
    w.SetPortName(r.Sim.PortName());
    w.SetInstrument_Type(QString::fromLatin1(c.Type));
    w.NextExecute(&w);
    ASSERT_TRUE(r.I.Connected()) << r.I.LastError().toStdString();
    ASSERT_EQ(w.Pages->ActivePage(), w.Mode_Page);
    EXPECT_TRUE(w.Mode_TimeSeries->isChecked());
    w.NextExecute(&w);
    ASSERT_EQ(w.Pages->ActivePage(), w.Format_Page);
    w.Format->setCurrentIndex(w.Format->findText(QString::fromLatin1(c.Format)));
    w.Format_Change(&w);
    w.NextExecute(&w);
    ASSERT_NE(w.Pages->ActivePage(), w.Format_Page) << r.Dialogs->Shown.join(u" | "_s).toStdString();
    c.Arrange(w, r);
    EXPECT_EQ(c.Shown(w), QString::fromLatin1(c.FirstValue));
    EXPECT_TRUE(w.ValidatePage(&w, w.Pages->ActivePage(), false)) << w.Pages->ActivePage()->objectName().toStdString();
    for (int i = 0; i < 4 && w.Pages->ActivePage() != w.Files_Page; ++i)
      w.NextExecute(&w);
    ASSERT_EQ(w.Pages->ActivePage(), w.Files_Page) << r.Dialogs->Shown.join(u" | "_s).toStdString();
    w.File_Path->setEditText(r.Dir.Path());
    w.File_Change(&w);
    w.FinishExecute(&w);
    EXPECT_EQ(w.result(), int(QDialog::Accepted)) << r.Dialogs->Shown.join(u" | "_s).toStdString();
    EXPECT_GT(w.Columns()->Count(), 0);
    // the recording as the caller makes it from the wizard's answers
    TksRecordingPacket rec;
    rec.SetFileNaming(w.FileNaming());
    rec.SetStartString(w.Record_Start->currentText());
    rec.SetEndString(w.Record_End->currentText());
    rec.SetInstrument(&r.I);
    w.hide();
    r.Sim.Advance(3000);
    const QString name = rec.FileName();
    rec.Close();
    const QList<QByteArray> lines = ReadAll(name).split('\n');
    ASSERT_GE(lines.size(), 3) << name.toStdString();
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
      EXPECT_TRUE(line.contains(c.Recorded)) << line.toStdString();
  }
}
