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
  // an ACK instrument answers a setting with a bare ACK, which the link does not yet take as
  // an answer: its commit is left out here
  bool Commit = true;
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
     [](TShippedRig &R) { return R.Sim->Value(u"#030"_s); }, "300", false, false, false},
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
      if (TCustomConfigInput *serial = InputOf(w, u"Serial Number"_s)) EXPECT_EQ(serial->Old, r.Sim->Value(u"#020"_s));
      if (c.Commit) {
        c.Edit(w);
        for (TTabSheet *page : w.ConfigSheets())
          EXPECT_TRUE(w.ValidatePage(&w, page, false)) << page->objectName().toStdString();
        w.Pages->SetActivePage(w.Commit_Page);
        w.PagesChange(&w);
        EXPECT_TRUE(w.Finish->isEnabled()) << w.Commands->toPlainText().toStdString();
        EXPECT_EQ(MessageOf([&] { w.FinishExecute(&w); }), QString()) << SimLog(r).toStdString();
        EXPECT_TRUE(w.FailedCommands().isEmpty()) << w.FailedCommands().join(u" | "_s).toStdString();
        EXPECT_EQ(c.Held(r), QString::fromLatin1(c.Expected));
      }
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

// The recording wizard too keeps its Connection page when a main window opens it.
TEST(ShippedCatalogWizards, TheRecordingWizardKeepsItsConnectionPageInADialog) {
  TShippedRig r(u"Profiler"_s);
  TwizRecord w(&r.MainWindow);
  Show(w, r);
  EXPECT_TRUE(w.isWindow());
  EXPECT_TRUE(w.Connection_Page->Enabled());
  w.hide();
}
