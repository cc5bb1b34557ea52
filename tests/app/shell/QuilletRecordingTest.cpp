// Recording in Quillet through the user's path: the ribbon's actions, the recording wizard driven
// as a user drives it, the simulated instrument on loopback TCP and on a pty, and a simulated GPS
// on a port of its own.
#include "CmdLine.h"
#include "IconTheme.h"
#include "LinkPeers.h"
#include "Quillet_Forms.h"
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "SmallDisk.h"
#include "ksChartForm.h"
#include "ksChartWizard.h"
#include "ksConnectionWizard.h"
#include "ksFileMenu.h"
#include "ksInstruments.h"
#include "ksRecordingWizard.h"
#include "ksTableForm.h"
#include "ksValuesForm.h"
#include "tqControls.h"
#include "tqWizards.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A CTD that numbers its lines and talks at 20 lines a second from the moment it is served.
const char *const kProfiles = R"(<Kestrane>
  <Simulator Name="Numbered CTD" Instrument="CORVA CTD">
    <Stream Format="Delimited" Interval="50" Delimiter="," Start="Always">
      <Column Name="Line" Start="0" Step="1" Decimals="0"/>
      <Column Name="Pressure" Start="0.50" Step="0.25" Decimals="2" Cycle="400"/>
      <Column Name="Temperature" Start="18.250" Step="-0.005" Decimals="3" Cycle="400"/>
    </Stream>
  </Simulator>
  <Simulator Name="GPS Receiver">
    <Stream Format="NMEA" Interval="200" Start="Always">
      <Sentence Type="GGA" Latitude="-41.2865" Longitude="174.7762" Quality="1" Satellites="9" HDOP="0.9"
                Altitude="12.4" Geoid="18.7"/>
    </Stream>
  </Simulator>
</Kestrane>
)";

class QuilletRecording : public ::testing::Test {
protected:
  void SetUp() override {
    ClearChildForms();
    RegisterTableForm();
    RegisterValuesForm();
    SetIconTheme(); // as the program sets it before its window is made: the ribbon sizes by the glyphs
    NewForm();
    Profiles = Dir.File(u"profiles.xml"_s);
    WriteAll(Profiles, kProfiles);
  }
  void TearDown() override {
    Form.reset();
    for (TChildFormRegister &e : ChildFormRegister())
      delete e.Wizard.data();
    ClearChildForms();
  }
  // Runs Script on the modal wizard of class W as soon as it shows; a wizard still open after
  // the script is closed, so a failed step never leaves the test waiting.
  template <class W> void OnModal(std::function<void(W &)> Script) {
    Poll = std::make_unique<QTimer>();
    QObject::connect(Poll.get(), &QTimer::timeout, [this, Script] {
      auto *w = dynamic_cast<W *>(QApplication::activeModalWidget());
      if (!w) return;
      Poll->stop();
      try {
        Script(*w);
      } catch (const Exception &e) {
        ADD_FAILURE() << e.Message().toStdString();
      }
      if (w->isVisible()) w->done(QDialog::Rejected);
    });
    Poll->start(5);
  }
  // The main window as the program opens it.
  void NewForm() {
    Form = NewMainForm<TfrmQuilletMain>();
    Form->resize(1200, 800);
    Form->show();
    QApplication::processEvents();
  }
  QAction *Act(const char *Name) const { return Form->Action(QString::fromLatin1(Name)); }
  TksInstrument *Instrument() const { return Form->OwnInstrumentObject(); }
  // The instrument's port set to a simulator's place, as the port boxes do.
  void PointAt(const TSimProgram &Sim) {
    if (Sim.Where.startsWith(u'/')) {
      Instrument()->SetPortName(Sim.Where);
    } else {
      Instrument()->SetPortName(u"TCP"_s);
      Instrument()->SetTCPHost(Sim.Where);
    }
  }
  // Drives the recording wizard as a user does: Next to the format, comma-delimited lines with
  // three named fields, Next to the options (GPS as asked), the files into Folder, Finish.
  // Type: the instrument chosen on the connection page, when the instrument has none yet.
  void DriveWizard(const TSimProgram &Sim, const QString &Folder, bool UseGPS, const QString &Type = {}) {
    const QString where = Sim.Where;
    OnModal<TwizRecord>([where, Folder, UseGPS, Type](TwizRecord &w) {
      // The port as the user sets it on the wizard's connection page.
      if (where.startsWith(u'/'))
        w.SetPortName(where);
      else
        w.SetURL(u"tcp://"_s + where);
      if (!Type.isEmpty()) w.SetInstrument_Type(Type);
      for (int i = 0; i < 4 && w.Pages->ActivePage() != w.Format_Page; ++i)
        w.NextExecute(&w);
      ASSERT_EQ(w.Pages->ActivePage(), w.Format_Page);
      SetFormat(w);
      for (int i = 0; i < 4 && w.Pages->ActivePage() != w.Options_Page; ++i)
        w.NextExecute(&w);
      ASSERT_EQ(w.Pages->ActivePage(), w.Options_Page);
      w.GPS_Record->setChecked(UseGPS);
      w.Profiling_Prompt->setChecked(false);
      w.NextExecute(&w);
      ASSERT_EQ(w.Pages->ActivePage(), w.Files_Page);
      w.File_Path->setEditText(Folder);
      w.File_Change(&w);
      w.FinishExecute(&w);
    });
  }
  // The format page as the user fills it: comma-delimited lines of Line, Pressure, Temperature.
  static void SetFormat(TwizRecord &w) {
    w.Format->setCurrentIndex(w.Format->findText(u"Delimited Text"_s));
    w.Format_Change(&w);
    w.Delimiters_Frame->TAB->setChecked(false);
    w.Delimiters_Frame->Comma->setChecked(true);
    int row = 1;
    for (const QString &name : {u"Line"_s, u"Pressure"_s, u"Temperature"_s})
      w.Columns_Grid->SetCells(1, row++, name);
  }
  // The GPS input connected through its action and the port wizard.
  void ConnectGPS(const TSimProgram &Gps) {
    OnModal<TwizConnection>([&Gps](TwizConnection &w) {
      EXPECT_EQ(w.windowTitle(), u"Enter GPS Port Settings"_s);
      w.SetURL(u"tcp://"_s + Gps.Where);
      w.SetInstrument_Type(u"Generic Instrument"_s);
      w.FinishExecute(nullptr);
    });
    Act("External_GPS")->trigger();
  }
  // The boxes of the Recording page the user sees and types into.
  void ExpectFileBoxes(bool Enabled, bool Shown = true) const {
    for (QWidget *w : std::initializer_list<QWidget *>{Form->Recording_File_Folder, Form->Recording_File_Browse,
                                                       Form->Recording_File_Number}) {
      if (Shown) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
      }
      EXPECT_EQ(w->isEnabled(), Enabled) << w->objectName().toStdString();
    }
  }
  // As a user types: into the box, all of its text replaced, then Return.
  static void TypeInto(QLineEdit *Box, const QString &Text) {
    QTest::mouseClick(Box, Qt::LeftButton);
    QTest::keyClick(Box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Box, Text);
    QTest::keyClick(Box, Qt::Key_Return);
    QApplication::processEvents();
  }
  // An instrument the test speaks for: a TCP peer that the window's own instrument connects to,
  // as the Connect button does.
  struct TPeer {
    QTcpServer Server;
    QList<QPointer<QTcpSocket>> Sockets; // every connection the instrument made
    void Accept() {
      while (Server.hasPendingConnections())
        Sockets << Server.nextPendingConnection();
    }
  };
  void ConnectPeer(TPeer &P) {
    if (!P.Server.isListening()) {
      ASSERT_TRUE(P.Server.listen(QHostAddress::LocalHost, 0));
    }
    Instrument()->SetPortName(u"TCP"_s);
    Instrument()->SetTCPHost(u"127.0.0.1:%1"_s.arg(P.Server.serverPort()));
    ASSERT_TRUE(Instrument()->Connect()) << Dialogs->Shown.join(u'|').toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return P.Server.hasPendingConnections(); }, 30000));
    P.Accept();
  }
  // Bytes from the instrument on the line it holds open, once the window has them.
  void Send(TPeer &P, const QByteArray &Bytes) {
    const qint64 before = Instrument()->Received();
    P.Accept();
    for (QTcpSocket *s : P.Sockets)
      if (s && s->state() == QAbstractSocket::ConnectedState) {
        s->write(Bytes);
        s->flush();
      }
    ASSERT_TRUE(ProcessUntil([&] { return Instrument()->Received() >= before + Bytes.size(); }, 30000));
  }
  // Stop as the user stops: the button once it is enabled, Yes to its question.
  void Stop() {
    ASSERT_TRUE(ProcessUntil([&] { return Act("Recording_Stop")->isEnabled(); }, 30000));
    Dialogs->Answers.push_front(mrYes);
    Act("Recording_Stop")->trigger();
  }
  // Record on the Recording page, set up as below: the data file it records into; nil, the test
  // failed, when nothing records. Unless told not to, it waits until the recording knows where
  // the instrument's next line begins: where nothing came since the connection, once it heard the
  // line quiet (a line that comes at once may be the rest of one the connection cut).
  TksFile *Record(bool HeardQuiet = true) {
    Act("Recording_Start")->trigger();
    if (!Form->IsRecording(nullptr)) {
      ADD_FAILURE() << "not recording: " << Dialogs->Shown.join(u'|').toStdString();
      return nullptr;
    }
    if (HeardQuiet && !this->HeardQuiet()) return nullptr;
    return Form->Recording_Packet()->ActiveFile();
  }
  // Until the running recording knows where the instrument's next line begins.
  bool HeardQuiet() {
    TksRecordingPacket *packet = Form->Recording_Packet();
    if (packet && ProcessUntil([&] { return !packet->MidStream(); }, 30000)) return true;
    ADD_FAILURE() << "the recording never heard the line quiet";
    return false;
  }
  // The recording as the wizard leaves it: comma-delimited Line, Pressure and Temperature into
  // numbered files in Folder; Record then starts it without the wizard.
  void SetUpRecording(const QString &Folder, bool Stamp) {
    TRecordingDetails &d = Form->Recording_Details();
    d.Mode = RecordingModes({rmRecord});
    d.FileNaming = DefaultFileNaming;
    d.FileNaming.SetEnabled(true);
    d.FileNaming.SetFilePath(Folder + u'/');
    d.FileNaming.SetFileFolder(QString());
    d.FileNaming.SetAutoName(fnAutoNumber);
    d.Columns->Clear();
    for (const QString &name : {u"Line"_s, u"Pressure"_s, u"Temperature"_s})
      d.Columns->Add(name);
    d.Columns->SetFormatType(ftDelimited);
    d.Columns->SetDelimiters(u","_s);
    d.TimeStamp.Enabled = Stamp;
    d.UseGPS = false;
  }
  static QStringList FilesIn(const QString &Folder, const QString &Pattern) {
    QStringList out;
    for (QDirIterator it(Folder, {Pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      out << it.next();
    out.sort();
    return out;
  }
  static QByteArray Lines(int From, int To) {
    QByteArray out;
    for (int k = From; k < To; ++k)
      out += QByteArray::number(k) + ',' + QByteArray::number(0.25 * k, 'f', 2) + ",18.250\r\n";
    return out;
  }
  static std::unique_ptr<TksFile> Reload(const QString &Name) {
    auto f = std::make_unique<TksFile>();
    f->LoadFromFile(Name);
    return f;
  }

  TShellCatalog Catalog;
  TDialogScope Dialogs;
  TTempDir Dir;
  QString Profiles;
  std::unique_ptr<TfrmQuilletMain> Form;
  std::unique_ptr<QTimer> Poll;
};

// Every Line number once, in order, from the first: nothing lost or doubled.
bool Consecutive(const TksFile &F, QString &Why) {
  const int col = F.Columns()->IndexOfName(u"Line"_s);
  if (col < 0) return Why = u"no Line column"_s, false;
  for (int r = 1; r < F.DataCount(); ++r)
    if (F.GetValue(col, r) != F.GetValue(col, r - 1) + 1)
      return Why = u"row %1: %2 after %3"_s.arg(r).arg(F.GetValue(col, r)).arg(F.GetValue(col, r - 1)), false;
  return true;
}

} // namespace

#ifdef QUILLET_SIM_PROGRAM
// A recording from the simulator's lines into raw files and a growing data file, with the GPS
// of a second port in its cells; Next File goes on under the next number; Stop saves a data
// file that reads back equal.
TEST_F(QuilletRecording, RecordsTheSimulatorOverTCPAndAPty) {
  TSimProgram gps({u"--tcp"_s, u"0"_s, u"--profiles"_s, Profiles, u"--profile"_s, u"GPS Receiver"_s});
  ASSERT_FALSE(gps.Where.isEmpty());
  ConnectGPS(gps);
  ASSERT_NE(Form->GPS(), nullptr) << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(Act("External_GPS")->isChecked());
  ASSERT_TRUE(ProcessUntil([&] { return Form->GPS()->Store()->Count() > 0; }, 30000));

  for (const char *mode : {"--tcp", "--pty"}) {
    SCOPED_TRACE(mode);
    QStringList args{QString::fromLatin1(mode)};
    if (args[0] == u"--tcp"_s) args << u"0"_s;
    TSimProgram sim(args << u"--profiles"_s << Profiles << u"--profile"_s << u"Numbered CTD"_s);
    ASSERT_FALSE(sim.Where.isEmpty());
    PointAt(sim);
    const QString folder = Dir.File(mode + 2);
    DriveWizard(sim, folder, true);
    Act("Record_Start")->trigger();
    ASSERT_TRUE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(Act("Record_Start")->isChecked());
    EXPECT_TRUE(Act("Recording_Start")->isChecked());
    EXPECT_EQ(Form->Toolbar()->ActivePage(), Form->Recording_Page());
    ExpectFileBoxes(false);
    TksRecordingPacket *packet = Form->Recording_Packet();
    ASSERT_NE(packet, nullptr);
    ASSERT_EQ(Form->Files()->Count(), 1);
    TksFile *first = Form->Files()->Items(0);
    EXPECT_EQ(Form->ActiveFile(), first);
    EXPECT_TRUE(first->FileName().endsWith(u".ksd"_s)) << first->FileName().toStdString();
    EXPECT_EQ(first->ColumnNames(), u"Date/Time,Depth,Line,Pressure,Temperature,Latitude,Longitude,GPSTime"_s);
    const int index = Form->Recording_File_Number->text().toInt();
    EXPECT_GE(index, 1);
    EXPECT_FALSE(Form->Children().empty()); // a table window shows the recording

    // The data file grows on disk as the lines come.
    ASSERT_TRUE(ProcessUntil([&] { return first->DataCount() >= 10; }, 30000)) << first->DataCount();
    const QString raw = QFileInfo(first->FileName()).path() + u'/' + QFileInfo(first->FileName()).completeBaseName() + u".txt"_s;
    EXPECT_TRUE(QFileInfo(raw).size() > 0) << raw.toStdString();
    const qint64 grown = QFileInfo(first->FileName()).size();
    ASSERT_TRUE(ProcessUntil([&] { return QFileInfo(first->FileName()).size() > grown; }, 30000));
    const int last = first->DataCount() - 1;
    EXPECT_NEAR(first->GetValueByName(u"Latitude"_s, last), -41.2865, 1e-4);
    EXPECT_NEAR(first->GetValueByName(u"Longitude"_s, last), 174.7762, 1e-4);
    EXPECT_FALSE(IsMissing(first->GetValueByName(u"GPSTime"_s, last)));

    // Next File: the next number, a new data file in the project, the boxes still the program's.
    Act("Recording_File_Next")->trigger();
    EXPECT_EQ(Form->Recording_File_Number->text().toInt(), index + 1);
    ASSERT_TRUE(ProcessUntil([&] { return Form->Files()->Count() == 2; }, 30000));
    TksFile *second = Form->Files()->Items(1);
    EXPECT_EQ(Form->ActiveFile(), second);
    EXPECT_NE(second->FileName(), first->FileName());
    ASSERT_TRUE(ProcessUntil([&] { return second->DataCount() >= 5; }, 30000));
    // The user types 1 into "File No:" as the recording runs: the box takes nothing, the
    // recording stays in its file and the first file keeps its records.
    ExpectFileBoxes(false);
    TypeInto(Form->Recording_File_Number, u"1"_s);
    if (!ShotFolder().isEmpty() && args[0] == u"--tcp"_s) Shoot(*Form, u"quillet-recording-file-boxes.png"_s);
    const int before = second->DataCount();
    ASSERT_TRUE(ProcessUntil([&] { return second->DataCount() >= before + 5; }, 30000)) << "the recording moved";
    EXPECT_EQ(Form->Files()->Count(), 2);
    EXPECT_EQ(Form->Recording_File_Number->text().toInt(), index + 1);
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(second->FileName()).path() + u'/' +
                                  QFileInfo(second->FileName()).completeBaseName() + u".txt"_s));

    // Stop asks, then saves: the files read back as they were recorded.
    Dialogs->Answers = {mrYes};
    Dialogs->Shown.clear();
    Act("Recording_Stop")->trigger();
    ASSERT_EQ(Dialogs->Shown.size(), 1);
    EXPECT_TRUE(Dialogs->Shown[0].startsWith(u"Stop Recording \""_s)) << Dialogs->Shown[0].toStdString();
    EXPECT_FALSE(Form->IsRecording(nullptr));
    EXPECT_EQ(Form->Recording_Packet(), nullptr);
    EXPECT_FALSE(Act("Record_Start")->isChecked());
    ExpectFileBoxes(true);
    for (TksFile *f : {first, second}) {
      QString why;
      EXPECT_TRUE(Consecutive(*f, why)) << why.toStdString();
      EXPECT_FALSE(f->Modified());
      auto back = Reload(f->FileName());
      // done with, it holds what its reader derives, as when opened again
      EXPECT_TRUE(f->DepthColumn()) << f->ColumnNames().toStdString();
      EXPECT_EQ(f->Columns()->Items(f->Columns()->IndexOfName(u"Pressure"_s))->Units(),
                back->Columns()->Items(back->Columns()->IndexOfName(u"Pressure"_s))->Units());
      ASSERT_EQ(back->DataCount(), f->DataCount()) << f->FileName().toStdString();
      // The reader adds what it derives (a depth from the pressure); every recorded column
      // reads back with the same numbers.
      for (const QString &name : {u"Line"_s, u"Pressure"_s, u"Temperature"_s, u"Latitude"_s, u"Longitude"_s}) {
        const int c = f->Columns()->IndexOfName(name), b = back->Columns()->IndexOfName(name);
        ASSERT_TRUE(c >= 0 && b >= 0) << name.toStdString() << " in " << back->ColumnNames().toStdString();
        for (int r = 0; r < f->DataCount(); ++r)
          ASSERT_EQ(back->GetValue(b, r), f->GetValue(c, r)) << name.toStdString() << ' ' << r;
      }
    }
    // A later edit of "File No:" is the user's again.
    TypeInto(Form->Recording_File_Number, u"40"_s);
    EXPECT_EQ(Form->Recording_Details().FileNaming.FileStartIndex(), 40);
    Form->Files_RemoveAll_Execute(nullptr);
    Instrument()->Disconnect();
  }
}
#endif

#ifdef QUILLET_SIM_PROGRAM
// While recording, a click on another file of the project leaves the table on the live data.
TEST_F(QuilletRecording, AClickOnAnotherFileKeepsTheWindowsOnTheRecording) {
  const QString other = Dir.File(u"other.ksd"_s);
  WriteAll(other, "[Header]\r\nCount=0\r\n\r\n[Columns]\r\nCount=2\r\nDate/Time=Date/Time;;\r\nDepth=Float;m;\r\n\r\n"
                  "[Data]\r\nDate/Time\tDepth\r\n\tm\r\n2024/05/01 00:00:00.000\t1\r\n");
  Form->AddFile(other);
  TSimProgram sim({u"--tcp"_s, u"0"_s, u"--profiles"_s, Profiles, u"--profile"_s, u"Numbered CTD"_s});
  ASSERT_FALSE(sim.Where.isEmpty());
  PointAt(sim);
  DriveWizard(sim, Dir.File(u"rec"_s), false, u"Generic Instrument"_s);
  Act("Record_Start")->trigger();
  ASSERT_TRUE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
  TksFile *recording = Form->Recording_Packet()->ActiveFile();
  ASSERT_NE(recording, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return recording->DataCount() >= 3; }, 30000));
  ASSERT_EQ(Form->ActiveFile(), recording);
  const int row = Form->Files()->IndexOf(Form->FindFile(other)) + Form->Files_List->FixedRows();
  QTest::mouseClick(Form->Files_List->viewport(), Qt::LeftButton, {}, Form->Files_List->CellRect(1, row).center());
  const int clicked = recording->DataCount();
  ASSERT_TRUE(ProcessUntil([&] { return recording->DataCount() > clicked + 2; }, 30000)) << "the lines go on";
  EXPECT_EQ(Form->ActiveFile(), recording) << "another file became active while recording";
  for (TCustomChildForm *c : Form->Children())
    EXPECT_EQ(c->DataFile(), recording) << "a window left the live recording";
  Dialogs->Answers = {mrYes};
  Act("Recording_Stop")->trigger();
  Form->Files_RemoveAll_Execute(nullptr);
  Instrument()->Disconnect();
}
#endif

// A start that is cancelled or fails leaves no packet, no data file in the project or on disk,
// and nothing recording.
TEST_F(QuilletRecording, ACancelledOrFailedStartLeavesNothingBehind) {
  const QString blocker = Dir.File(u"blocker"_s);
  WriteAll(blocker, "a file where a folder would go");
  struct TCase {
    const char *Name;
    TRecordingModes Mode;
    bool Naming;          // automatic names
    QString Port;         // the instrument's port
    QStringList Files;    // save dialog answers
    QList<int> Answers;   // questions
    QString Error;        // shown, or empty
  } const cases[] = {
      {"prompt cancelled", RecordingModes({rmRecord, rmPrompt}), true, u"TCP"_s, {}, {mrCancel}, QString()},
      {"save dialog cancelled", RecordingModes({rmRecord}), false, u"TCP"_s, {QString()}, {}, u"Recording cancelled"_s},
      {"folder refused", RecordingModes({rmRecord}), false, u"TCP"_s, {blocker + u"/sub/a.ksd"_s}, {mrCancel},
       u"Recording cancelled"_s},
      {"port refused", RecordingModes({rmRecord}), true, u"/dev/quillet-no-such-port"_s, {}, {}, u"Port not connected"_s},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingDetails &d = Form->Recording_Details();
    d.Mode = c.Mode;
    d.FileNaming = DefaultFileNaming;
    d.FileNaming.SetEnabled(c.Naming);
    d.FileNaming.SetFilePath(Dir.File(u"rec/"_s));
    d.Columns->Clear();
    d.Columns->Add(u"Line"_s);
    Instrument()->SetPortName(c.Port);
    Instrument()->SetTCPHost(u"127.0.0.1:1"_s);
    Dialogs->Files = {c.Files.begin(), c.Files.end()};
    Dialogs->Answers = {c.Answers.begin(), c.Answers.end()};
    Dialogs->Shown.clear();
    Act("Recording_Start")->trigger();
    if (!c.Error.isEmpty()) {
      EXPECT_TRUE(!Dialogs->Shown.isEmpty() && Dialogs->Shown.last().startsWith(c.Error))
          << Dialogs->Shown.join(u'|').toStdString();
    }
    EXPECT_EQ(Form->Recording_Packet(), nullptr);
    EXPECT_FALSE(Form->IsRecording(nullptr));
    EXPECT_EQ(Form->Files()->Count(), 0);
    EXPECT_FALSE(Act("Record_Start")->isChecked());
    EXPECT_FALSE(Act("Recording_Start")->isChecked());
    ExpectFileBoxes(true, false);
    EXPECT_TRUE(QDir(Dir.File(u"rec"_s)).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(Dialogs->Files.empty());
    EXPECT_TRUE(Dialogs->Answers.empty());
  }
}

// "Record Data into" a data file of the project still being read is refused, naming it: the
// recorded rows would mix with the rows read in, or the reader's columns replace the recording's.
TEST_F(QuilletRecording, ARecordingIntoAFileStillLoadingIsRefused) {
  TPeer peer;
  ConnectPeer(peer);
  const auto cast = MakeCTDCast(800);
  const QString big = Dir.File(u"big.ksd"_s);
  ASSERT_TRUE(cast->SaveToFile(big, false));
  SetUpRecording(Dir.Path(), false);
  Form->Recording_Details().FileNaming.SetEnabled(false);
  TksFile *file = Form->AddFile(big);
  ASSERT_TRUE(file);
  bool tried = false;
  QTimer during;
  during.setInterval(0);
  QObject::connect(&during, &QTimer::timeout, [&] {
    if (tried || !file->State().testFlag(ksLoading)) return;
    tried = true;
    Dialogs->Files = {big};
    Dialogs->Shown.clear();
    Act("Recording_Start")->trigger();
  });
  during.start();
  Form->Files_Load(nullptr);
  during.stop();
  ASSERT_TRUE(tried) << "the load let the user work";
  EXPECT_FALSE(Form->IsRecording(nullptr));
  ASSERT_FALSE(Dialogs->Shown.isEmpty());
  EXPECT_EQ(Dialogs->Shown.last(),
            u"File \"big.ksd\" is still loading: record into it when its load has finished, or into another file"_s);
  EXPECT_EQ(file->DataCount(), cast->DataCount());
  if (Form->IsRecording(nullptr)) Stop();
  Instrument()->Disconnect();
}

// The GPS toolbar's option glyph asks for the port and shows it in the read-only port box,
// without connecting the input.
TEST_F(QuilletRecording, GPSPortFromTheOptionGlyph) {
  QTcpServer gps; // the receiver's place; the wizard checks that it answers
  ASSERT_TRUE(gps.listen(QHostAddress::LocalHost, 0));
  const QString where = u"127.0.0.1:%1"_s.arg(gps.serverPort());
  EXPECT_TRUE(Form->GPS_Port->isReadOnly());
  EXPECT_TRUE(Form->GPS_Port->text().isEmpty());
  OnModal<TwizConnection>([&where](TwizConnection &w) {
    EXPECT_EQ(w.windowTitle(), u"Enter GPS Port Settings"_s);
    w.SetURL(u"tcp://"_s + where);
    w.SetInstrument_Type(u"Generic Instrument"_s);
    w.FinishExecute(nullptr);
  });
  Form->External_Page()->Groups(0)->OptionButton()->click();
  EXPECT_TRUE(Form->Recording_Details().GPSURL.contains(where)) << Form->Recording_Details().GPSURL.toStdString();
  EXPECT_EQ(Form->GPS_Port->text(), Form->Recording_Details().GPSURL);
  EXPECT_EQ(Form->GPS(), nullptr) << "the glyph only sets the port";
  EXPECT_FALSE(Act("External_GPS")->isChecked());
}

// The Recording page as a user sees it.
TEST_F(QuilletRecording, Screenshot) {
  Form->Toolbar()->SetTabVisible(Form->Recording_Page(), true);
  Form->Toolbar()->SetActivePage(Form->Recording_Page());
  Form->Recording_File_Folder->setText(u"/home/surveyor/data/2026"_s);
  Form->Recording_File_Number->setText(u"12"_s);
  QApplication::processEvents();
  // Every control of the file group shows whole.
  for (QWidget *w : std::initializer_list<QWidget *>{Form->Recording_File_Folder, Form->Recording_File_Number,
                                                     Form->Recording_File_Browse}) {
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
  }
  Shoot(*Form, u"quillet-recording-page.png"_s);
  Form->Toolbar()->SetActivePage(Form->External_Page());
  QApplication::processEvents();
  EXPECT_EQ(Form->GPS_Lat->text(), u"n/a"_s);
  Form->GPS_Port->setText(u"tcp://192.168.1.50:10110"_s);
  EXPECT_TRUE(Form->GPS_Port->isVisible());
  EXPECT_GE(Form->GPS_Port->width(), Form->GPS_Port->minimumSizeHint().width());
  EXPECT_FALSE(Act("External_Gyro")->isEnabled());
  Shoot(*Form, u"quillet-external-page.png"_s);
}

// Record pressed while the instrument is in the middle of a line: the rest of that line is kept
// in the raw file as it came, and becomes no record of shifted fields; a first line that began
// with the recording is a record, also when only the LF of the line before came after Record.
// With nothing received since the connection, a first line that comes at once may be the rest of
// a cut one and is no record; one after the line was heard quiet is.
TEST_F(QuilletRecording, ALineCutByTheStartIsNoRecord) {
  struct TCase {
    const char *Name;
    QByteArray Before, After; // sent before and after Record
    bool HeardQuiet;          // the line quiet after Record, before After
    QList<double> Records;    // the Line numbers recorded
  } const cases[] = {
      {"mid-line", "11,2.75,18.250\r\n12,3.0", "0,18.250\r\n13,3.25,18.250\r\n14,3.50,18.250\r\n", false, {13, 14}},
      {"at a line end", "11,2.75,18.250\r\n", "12,3.00,18.250\r\n13,3.25,18.250\r\n", false, {12, 13}},
      {"between CR and LF", "11,2.75,18.250\r", "\n12,3.00,18.250\r\n13,3.25,18.250\r\n", false, {12, 13}},
      {"nothing before, cut", "", "0,18.250\r\n13,3.25,18.250\r\n14,3.50,18.250\r\n", false, {13, 14}},
      {"nothing before, whole at once", "", "12,3.00,18.250\r\n13,3.25,18.250\r\n", false, {13}},
      {"nothing before, whole after a quiet line", "", "12,3.00,18.250\r\n13,3.25,18.250\r\n", true, {12, 13}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPeer peer;
    ConnectPeer(peer);
    if (!c.Before.isEmpty()) Send(peer, c.Before);
    const QString folder = Dir.File(QString::fromLatin1(c.Name));
    SetUpRecording(folder, false);
    TksFile *file = Record(c.HeardQuiet);
    ASSERT_TRUE(file);
    Send(peer, c.After);
    ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= int(c.Records.size()); }, 30000));
    Stop();
    ASSERT_FALSE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
    const QStringList raws = FilesIn(folder, u"*.txt"_s), ksds = FilesIn(folder, u"*.ksd"_s);
    ASSERT_EQ(raws.size(), 1);
    ASSERT_EQ(ksds.size(), 1);
    EXPECT_EQ(ReadAll(raws[0]), c.After) << "the raw file keeps what came";
    auto back = Reload(ksds[0]);
    QList<double> recorded;
    for (int r = 0; r < back->DataCount(); ++r)
      recorded << back->GetValueByName(u"Line"_s, r);
    EXPECT_EQ(recorded, c.Records);
    Form->Files_RemoveAll_Execute(nullptr);
    Instrument()->Disconnect();
  }
}

// A recording with its time stamp on keeps the time of each record in the data file, also when
// no column was named for it.
TEST_F(QuilletRecording, ATimeStampReachesTheDataFile) {
  TPeer peer;
  ConnectPeer(peer);
  const QString folder = Dir.File(u"stamped"_s);
  SetUpRecording(folder, true);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  Send(peer, Lines(0, 5));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 5; }, 30000));
  Stop();
  const QStringList ksds = FilesIn(folder, u"*.ksd"_s);
  ASSERT_EQ(ksds.size(), 1);
  auto back = Reload(ksds[0]);
  ASSERT_EQ(back->DataCount(), 5);
  ASSERT_TRUE(back->DateTimeColumn()) << back->ColumnNames().toStdString();
  for (int r = 0; r < back->DataCount(); ++r) {
    EXPECT_GT(back->GetDateTimeValue(r), 40000.0) << r; // a time of this century, not 1899
    EXPECT_EQ(back->GetValueByName(u"Line"_s, r), r);
  }
  Instrument()->Disconnect();
}

// A recording's data file has what its reader derives from the start, growing with the records:
// a profile chart opened while recording has its depth.
TEST_F(QuilletRecording, TheLiveFileHasItsDerivedColumns) {
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(Dir.File(u"live"_s), false);
  Form->Recording_Details().Columns->Add(u"Conductivity"_s);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  QByteArray lines;
  for (int k = 0; k < 5; ++k)
    lines += QByteArray::number(k) + ',' + QByteArray::number(10 + 5 * k) + ",12.5,42.0\r\n";
  Send(peer, lines);
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 5; }, 30000));
  for (const QString &name : {u"Depth"_s, u"Salinity"_s, u"Density"_s, u"Sound Velocity"_s}) {
    SCOPED_TRACE(name.toStdString());
    const int col = file->Columns()->IndexOfName(name);
    ASSERT_GE(col, 0) << file->ColumnNames().toStdString();
    for (int r = 0; r < 5; ++r)
      EXPECT_FALSE(IsMissing(file->GetValue(col, r))) << r;
  }
  // deeper with the pressure, as the records came
  EXPECT_GT(file->GetDepthValue(4), file->GetDepthValue(0));
  // the file on disk marks them derived, as every data file does, while recording and after Stop
  const QString name = file->FileName();
  auto marked = [&name] {
    const QString text = QString::fromLatin1(ReadAll(name));
    const QString columns = text.section(u"[Columns]"_s, 1).section(u"[Data]"_s, 0, 0);
    QStringList out;
    for (const QString &line : columns.split(u"\r\n"_s))
      if (line.endsWith(u";Calculated"_s)) out << line.section(u'=', 0, 0);
    return out;
  };
  const QStringList derived{u"Depth"_s, u"Salinity"_s, u"Density"_s, u"Sound Velocity"_s};
  for (const QString &title : derived)
    EXPECT_TRUE(marked().contains(title)) << title.toStdString() << ReadAll(name).left(1200).toStdString();
  Stop();
  // read back, they are derived columns still: a save or an export of the file marks them again
  auto back = Reload(name);
  for (const QString &title : derived) {
    EXPECT_TRUE(marked().contains(title)) << title.toStdString();
    const TksColumn *c = back->Columns()->Items(back->Columns()->IndexOfName(title));
    ASSERT_TRUE(c) << title.toStdString();
    EXPECT_TRUE(c->Calculated()) << title.toStdString();
  }
  Instrument()->Disconnect();
}

// Records arrive while the user types into a box of the ribbon: each record is handed to the
// table window without the ribbon being written over.
TEST_F(QuilletRecording, RecordsArrivingLeaveTheRibbonToTheUser) {
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(Dir.File(u"typing"_s), false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  ASSERT_FALSE(Form->Children().empty());
  Form->Toolbar()->SetActivePage(Form->HomePage());
  auto *size = Form->findChild<QComboBox *>(u"Format_FontSize"_s);
  ASSERT_TRUE(size && size->isEditable());
  size->setEditText(u"1"_s); // typed, on the way to 14
  Send(peer, Lines(0, 5));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 5; }, 30000));
  EXPECT_EQ(size->currentText(), u"1"_s);
  Stop();
  Instrument()->Disconnect();
}

// Stop while the recording's disk is full: the lines not yet in the raw file are not dropped.
// Retry tries the disk again; Cancel saves them into a file the user picks.
TEST_F(QuilletRecording, StopOnAFullDiskKeepsTheLinesNotYetWritten) {
  TSmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no small disk can be mounted here";
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(disk.Path(), false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  const QString raw = Form->Recording_Packet()->RawFileName();
  Send(peer, Lines(0, 10));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 10; }, 30000));
  disk.Fill(0);
  constexpr int kLines = 400;
  for (int k = 10; k < kLines; k += 10)
    Send(peer, Lines(k, k + 10));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= kLines; }, 30000));
  ASSERT_GT(Form->Recording_Packet()->PendingBytes(), 0) << "the disk did not fill";
  const QString rest = Dir.File(u"rest.txt"_s);
  Dialogs->Answers = {mrRetry, mrCancel}; // still full: Retry, then Cancel
  Dialogs->Files = {rest};
  Dialogs->Shown.clear();
  Stop();
  EXPECT_FALSE(Form->IsRecording(nullptr));
  EXPECT_TRUE(Dialogs->Answers.empty()) << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(Dialogs->Files.empty());
  EXPECT_EQ(ReadAll(raw) + ReadAll(rest), Lines(0, kLines)) << "every line once, in order";
  EXPECT_EQ(file->DataCount(), kLines);
  Instrument()->Disconnect();
}

// The instrument's line is lost mid-recording: the window says the recording waits for its port,
// and Connect goes on in the same file, nothing recorded lost.
TEST_F(QuilletRecording, APortLostMidRecordingWaitsAndConnectGoesOn) {
  TPeer peer;
  ConnectPeer(peer);
  Instrument()->SetAutoConnect(0);
  SetUpRecording(Dir.File(u"lost"_s), false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  Send(peer, Lines(0, 5));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 5; }, 30000));
  EXPECT_TRUE(Form->Recording_Waiting->isHidden());

  for (QTcpSocket *s : peer.Sockets)
    if (s) s->abort(); // the line goes
  ASSERT_TRUE(ProcessUntil([&] { return !Form->Recording_Waiting->isHidden(); }, 30000))
      << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_TRUE(Form->Recording_Waiting->isVisible());
  EXPECT_TRUE(Form->Recording_Waiting->text().startsWith(u"Recording waits for its port"_s))
      << Form->Recording_Waiting->text().toStdString();
  EXPECT_TRUE(Form->IsRecording(nullptr));
  if (!ShotFolder().isEmpty()) Shoot(*Form, u"quillet-recording-waits.png"_s);

  Act("Port_Connect")->trigger();
  ASSERT_TRUE(ProcessUntil([&] { return Form->Recording_Waiting->isHidden(); }, 30000));
  ASSERT_TRUE(HeardQuiet()); // a line that came at once might be the rest of a cut one
  Send(peer, Lines(5, 10));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 10; }, 30000));
  EXPECT_EQ(Form->Recording_Packet()->ActiveFile(), file) << "the same file";
  EXPECT_EQ(Form->Files()->Count(), 1);
  for (int r = 0; r < 10; ++r)
    EXPECT_EQ(file->GetValueByName(u"Line"_s, r), r);
  Stop();
  EXPECT_TRUE(Form->Recording_Waiting->isHidden());
  Instrument()->Disconnect();
}

// A workspace saved after a recording and opened again in a new window gives the whole set-up
// back: the Folder box and the wizard show the base folder and naming, the column names and
// the time stamp; the next recording goes where the first went, with its times in the data file.
// Reopened from its file through the wizard, and from File > Recent with the Recording page's
// Record, which starts without the wizard.
TEST_F(QuilletRecording, AReopenedWorkspaceRecordsAsBefore) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "File > Recent, Record without the wizard" : "opened from its file, the wizard");
    TPeer peer;
    ASSERT_TRUE(peer.Server.listen(QHostAddress::LocalHost, 0));
    const QString base = Dir.File(plain ? u"plain"_s : u"survey"_s),
                  where = u"127.0.0.1:%1"_s.arg(peer.Server.serverPort());
    auto drive = [&](bool SetUp) {
      OnModal<TwizRecord>([=](TwizRecord &w) {
        w.SetURL(u"tcp://"_s + where);
        w.SetInstrument_Type(u"Generic Instrument"_s);
        for (int i = 0; i < 4 && w.Pages->ActivePage() != w.Format_Page; ++i)
          w.NextExecute(&w);
        ASSERT_EQ(w.Pages->ActivePage(), w.Format_Page);
        if (SetUp) SetFormat(w);
        for (int i = 0; i < 4 && w.Pages->ActivePage() != w.Options_Page; ++i)
          w.NextExecute(&w);
        ASSERT_EQ(w.Pages->ActivePage(), w.Options_Page);
        if (SetUp) {
          w.TimeStamp->setChecked(true);
          w.GPS_Record->setChecked(false);
          w.Profiling_Prompt->setChecked(false);
        }
        w.NextExecute(&w);
        ASSERT_EQ(w.Pages->ActivePage(), w.Files_Page);
        if (SetUp) {
          w.File_Path->setEditText(base);
          w.File_Change(&w);
        } else {
          EXPECT_EQ(QDir::fromNativeSeparators(w.File_Path->currentText()), base);
          EXPECT_EQ(w.File_SubFolder->text(), u"%YYYYMMDD%"_s);
        }
        w.FinishExecute(&w);
      });
    };
    auto record = [&](const char *Button, int From, int To) {
      Act(Button)->trigger();
      ASSERT_TRUE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
      TksFile *file = Form->Recording_Packet()->ActiveFile();
      ASSERT_TRUE(ProcessUntil([&] { return peer.Server.hasPendingConnections(); }, 30000));
      ASSERT_TRUE(HeardQuiet());
      Send(peer, Lines(From, To));
      ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= To - From; }, 30000));
      Stop();
    };
    drive(true);
    record("Record_Start", 0, 5);
    const QString ws = base + u".ksw"_s;
    Form->SaveWorkspace(ws);
    Instrument()->Disconnect();

    // The program started again, the workspace opened from its file or from File > Recent.
    Form.reset();
    ClearChildForms();
    NewForm();
    if (plain) {
      TRecentEntry *recent = Form->FileMenu()->FindRecent(ws);
      ASSERT_TRUE(recent) << Form->FileMenu()->RecentNames(false).join(u' ').toStdString();
      recent->Item()->click();
    } else {
      Form->OpenFile(Form.get(), ws);
    }
    EXPECT_EQ(QDir::fromNativeSeparators(Form->Recording_File_Folder->text()), base);
    if (plain) {
      // no wizard: one that opens fails the case and is closed
      OnModal<TwizRecord>([](TwizRecord &) { ADD_FAILURE() << "Record opened the wizard"; });
      Form->Toolbar()->SetActivePage(Form->RecordingPage());
      record("Recording_Start", 5, 10);
    } else {
      drive(false);
      record("Record_Start", 5, 10);
    }
    const QStringList ksds = FilesIn(base, u"*.ksd"_s);
    ASSERT_EQ(ksds.size(), 2) << FilesIn(Dir.Path(), u"*"_s).join(u' ').toStdString();
    for (const QString &name : ksds) {
      SCOPED_TRACE(name.toStdString());
      const QString day = QFileInfo(name).dir().dirName();
      EXPECT_TRUE(day.size() == 8 && day.toInt() > 20000000) << "a day's folder right under the base";
      EXPECT_EQ(QFileInfo(QFileInfo(name).absolutePath()).absolutePath(), base);
      auto back = Reload(name);
      ASSERT_EQ(back->DataCount(), 5);
      for (const QString &column : {u"Line"_s, u"Pressure"_s, u"Temperature"_s})
        EXPECT_GE(back->Columns()->IndexOfName(column), 0) << back->ColumnNames().toStdString();
      for (int r = 0; r < back->DataCount(); ++r)
        EXPECT_GT(back->GetDateTimeValue(r), 40000.0) << r;
    }
    Poll.reset();
    Instrument()->Disconnect();
  }
}

// A profile chart opened on a recording and kept in the workspace: opened again with it, it draws
// the next recording and still shows its points after Stop (a chart was once seen empty then).
TEST_F(QuilletRecording, AReopenedProfileChartShowsTheRecordingAfterStop) {
  RegisterChartForms();
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(Dir.File(u"charted"_s), false);
  TksFile *first = Record();
  ASSERT_TRUE(first);
  Send(peer, Lines(0, 8));
  ASSERT_TRUE(ProcessUntil([&] { return first->DataCount() >= 8; }, 30000));
  OnModal<TProfileWizard>([](TProfileWizard &w) { w.FinishExecute(nullptr); }); // its defaults
  Act("New_Profile")->trigger();
  Poll.reset();
  Stop();
  const QString ws = Dir.File(u"charted.ksw"_s);
  Form->SaveWorkspace(ws);
  Instrument()->Disconnect();

  // The program started again on the workspace; its profile chart comes back.
  Form.reset();
  ClearChildForms();
  RegisterTableForm();
  RegisterChartForms();
  NewForm();
  Form->OpenFile(Form.get(), ws);
  TCustomChartForm *chart = nullptr;
  for (TCustomChildForm *c : Form->Children())
    if (auto *f = dynamic_cast<TfrmProfile *>(c)) chart = f;
  ASSERT_TRUE(chart) << "the workspace's profile chart";
  ConnectPeer(peer);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  Send(peer, Lines(10, 16));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 6; }, 30000));
  EXPECT_EQ(chart->DataFile(), file);
  // every curve of the recorded file holds each record
  const auto drawn = [&] {
    const int li = chart->CachedFiles()->IndexOf(file);
    if (li < 0) return false;
    const TChartLink *link = chart->CachedFiles()->Items(li);
    return link->SeriesCount() > 0 && std::all_of(link->SeriesList().begin(), link->SeriesList().end(),
                                                  [&](TChartSeries *s) { return s->Count() == file->DataCount(); });
  };
  EXPECT_TRUE(ProcessUntil(drawn, 30000)) << "the chart does not draw the recording";
  Stop();
  EXPECT_TRUE(ProcessUntil(drawn, 30000)) << "the chart empty after Stop";
  Instrument()->Disconnect();
}

// A wizard that would interrupt the recording instrument says so first; No leaves the recording
// alone (no wizard, nothing sent to the instrument).
TEST_F(QuilletRecording, AWizardThatInterruptsTheRecordingAsksFirst) {
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(Dir.File(u"asked"_s), false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  Send(peer, Lines(0, 3));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 3; }, 30000));
  for (const char *wizard : {"Port_Download", "Port_Configure"}) {
    SCOPED_TRACE(wizard);
    Dialogs->Shown.clear();
    Dialogs->Answers = {mrNo};
    OnModal<QDialog>([](QDialog &) { ADD_FAILURE() << "the wizard opened on the recording instrument"; });
    Act(wizard)->trigger();
    Poll.reset();
    ASSERT_EQ(Dialogs->Shown.size(), 1) << Dialogs->Shown.join(u'|').toStdString();
    EXPECT_TRUE(Dialogs->Shown.first().contains(u"interrupts the instrument, which is recording"_s))
        << Dialogs->Shown.first().toStdString();
    EXPECT_TRUE(Form->IsRecording(nullptr));
  }
  Send(peer, Lines(3, 6));
  ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= 6; }, 30000));
  Stop();
  Instrument()->Disconnect();
}

// A recording during which nothing arrived leaves no header-only data file, in the folder or
// in the project's list.
TEST_F(QuilletRecording, ARecordingThatReceivedNothingLeavesNoDataFile) {
  TPeer peer;
  ConnectPeer(peer);
  const QString folder = Dir.File(u"quiet"_s);
  SetUpRecording(folder, false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  const QString name = file->FileName();
  Stop();
  EXPECT_FALSE(Form->IsRecording(nullptr));
  EXPECT_FALSE(QFileInfo::exists(name)) << ReadAll(name).toStdString();
  for (int i = 0; i < Form->Files()->Count(); ++i)
    EXPECT_NE(Form->Files()->Items(i)->FileName(), name) << "an empty file stays in the list";
  Instrument()->Disconnect();
}

// While a recording runs, Remove and Remove All on the Home page, File > Open and a drop of
// another data file leave the live file in the project and on screen: the user is told it stays,
// and at Stop every line of the raw file is a record of the data file on disk.
TEST_F(QuilletRecording, TheLiveFileStaysInTheProjectAndOnScreen) {
  const QString other = Dir.File(u"other.ksd"_s), dropped = Dir.File(u"dropped.ksd"_s);
  for (const QString &name : {other, dropped})
    WriteAll(name, "[Header]\r\nCount=0\r\n\r\n[Columns]\r\nCount=2\r\nDate/Time=Date/Time;;\r\nDepth=Float;m;\r\n\r\n"
                   "[Data]\r\nDate/Time\tDepth\r\n\tm\r\n2024/05/01 00:00:00.000\t1\r\n");
  Form->AddFile(other);
  TPeer peer;
  ConnectPeer(peer);
  const QString folder = Dir.File(u"live"_s);
  SetUpRecording(folder, false);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  const QString raw = Form->Recording_Packet()->RawFileName();
  int sent = 0;
  auto more = [&](const char *After) {
    SCOPED_TRACE(After);
    Send(peer, Lines(sent, sent + 3));
    sent += 3;
    ASSERT_TRUE(ProcessUntil([&] { return file->DataCount() >= sent; }, 30000)) << file->DataCount();
    EXPECT_EQ(Form->Recording_Packet()->ActiveFile(), file);
    EXPECT_EQ(Form->ActiveFile(), file) << "another file became active while recording";
    for (TCustomChildForm *c : Form->Children())
      EXPECT_EQ(c->DataFile(), file) << "a window left the live recording";
  };
  more("recording");
  auto stays = [&] {
    return !Dialogs->Shown.isEmpty() && Dialogs->Shown.last().contains(u"is being recorded"_s) &&
           Dialogs->Shown.last().contains(QFileInfo(file->FileName()).fileName());
  };

  Dialogs->Shown.clear();
  Form->Actions()->UpdateActions();
  ASSERT_TRUE(Act("Files_RemoveAll")->isEnabled());
  Act("Files_RemoveAll")->trigger();
  EXPECT_TRUE(stays()) << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(Form->Files()->Count(), 1) << "the other files go";
  ASSERT_GE(Form->Files()->IndexOf(file), 0) << "the live file was taken out";
  more("Remove All");

  Dialogs->Shown.clear();
  Form->Actions()->UpdateActions();
  ASSERT_TRUE(Act("Files_Remove")->isEnabled());
  Act("Files_Remove")->trigger(); // refused before its question
  EXPECT_TRUE(stays()) << Dialogs->Shown.join(u'|').toStdString();
  EXPECT_EQ(Dialogs->Shown.size(), 1) << Dialogs->Shown.join(u'|').toStdString();
  more("Remove");

  Form->OpenFile(Form.get(), other);
  EXPECT_GE(Form->Files()->IndexOf(Form->FindFile(other)), 0) << "opened into the list";
  more("File > Open");
  Form->DropFiles({dropped});
  more("a drop");

  Stop();
  ASSERT_FALSE(Form->IsRecording(nullptr));
  const int rawLines = int(ReadAll(raw).count('\n'));
  auto back = Reload(file->FileName());
  EXPECT_EQ(rawLines, sent);
  ASSERT_EQ(back->DataCount(), sent) << "records missing from the data file on disk";
  Instrument()->Disconnect();
}

// Stop soon after a command the instrument echoes keeps the lines that came after the echo,
// and a Stop after a single line keeps that line: every data line of the raw file is a record;
// a reply that Stop cut short before its prompt is none.
TEST_F(QuilletRecording, StopKeepsEveryLineOfTheRawFile) {
  struct TCase {
    const char *Name;
    QByteArray Before; // lines before the command
    QString Typed;     // the command, as typed in the terminal window
    QByteArray After;  // its echo and the lines after it
    int Records;
  } const cases[] = {
      {"two lines after an echo", Lines(0, 2), u"#092\n"_s, "#092\r\n" + Lines(2, 4), 4},
      {"one line only", Lines(0, 1), {}, {}, 1},
      {"a reply cut short", Lines(0, 2), u"#001\n"_s, "#001\r\nLogging started\r\nInterval 250 ms\r\n", 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPeer peer;
    ConnectPeer(peer);
    const QString folder = Dir.File(QString::fromLatin1(c.Name));
    SetUpRecording(folder, false);
    TksFile *file = Record();
    ASSERT_TRUE(file);
    const QString raw = Form->Recording_Packet()->RawFileName(), data = file->FileName();
    Send(peer, c.Before);
    if (!c.Typed.isEmpty()) {
      ASSERT_TRUE(Instrument()->SendString(c.Typed, false));
      Send(peer, c.After);
    }
    Stop(); // a data file that got no record leaves the project
    ASSERT_FALSE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
    auto back = Reload(data);
    EXPECT_EQ(back->DataCount(), c.Records) << ReadAll(raw).toStdString();
    for (int r = 0; r < back->DataCount(); ++r)
      EXPECT_EQ(back->GetValueByName(u"Line"_s, r), r);
    Form->Files_RemoveAll_Execute(nullptr);
    Instrument()->Disconnect();
  }
}

// Next File, then Stop answered No: the question changes nothing, the lines after it go into
// the next file.
TEST_F(QuilletRecording, AStopAnsweredNoKeepsTheNextFile) {
  TPeer peer;
  ConnectPeer(peer);
  SetUpRecording(Dir.File(u"next"_s), false);
  TksFile *first = Record();
  ASSERT_TRUE(first);
  Send(peer, Lines(0, 5));
  ASSERT_TRUE(ProcessUntil([&] { return first->DataCount() >= 5; }, 30000));
  Form->Actions()->UpdateActions();
  ASSERT_TRUE(Act("Recording_File_Next")->isEnabled());
  Act("Recording_File_Next")->trigger();
  Dialogs->Answers = {mrNo};
  Dialogs->Shown.clear();
  Act("Recording_Stop")->trigger();
  ASSERT_EQ(Dialogs->Shown.size(), 1);
  EXPECT_EQ(Dialogs->Shown[0], u"Stop Recording \"DATA_000002.txt\"?"_s);
  ASSERT_TRUE(Form->IsRecording(nullptr));
  Send(peer, Lines(5, 10));
  ASSERT_TRUE(ProcessUntil([&] { return Form->Files()->Count() == 2 && Form->Files()->Items(1)->DataCount() >= 5; },
                           30000))
      << "the lines after Next File went back into the closed file: " << first->DataCount();
  EXPECT_EQ(first->DataCount(), 5);
  EXPECT_TRUE(Form->Files()->Items(1)->FileName().endsWith(u"DATA_000002.ksd"_s));
  Stop();
  Instrument()->Disconnect();
}

// A folder chosen with the Recording page's "..." is the one Record records into.
TEST_F(QuilletRecording, AFolderChosenWithTheBrowseButtonIsTheOneRecordedInto) {
  TPeer peer;
  ConnectPeer(peer);
  const QString before = Dir.File(u"before"_s), chosen = Dir.File(u"chosen"_s);
  QDir().mkpath(before);
  QDir().mkpath(chosen);
  SetUpRecording(before, false);
  Form->Toolbar()->SetTabVisible(Form->Recording_Page(), true);
  Form->Toolbar()->SetActivePage(Form->Recording_Page());
  QApplication::processEvents();
  Dialogs->Files = {chosen};
  QTest::mouseClick(Form->Recording_File_Browse, Qt::LeftButton);
  EXPECT_EQ(QDir::fromNativeSeparators(Form->Recording_File_Folder->text()), chosen);
  TksFile *file = Record();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->FileName().startsWith(chosen + u'/')) << file->FileName().toStdString();
  EXPECT_EQ(QDir::fromNativeSeparators(Form->Recording_File_Folder->text()), chosen);
  Stop();
  Instrument()->Disconnect();
}

// A recording as the command line starts it (no field named, time stamps on) from a profiler
// woken from the terminal window: its data file holds each line's fields, in columns named as
// the recording wizard names them, and no echo, reply or prompt of the commands.
TEST_F(QuilletRecording, ACommandLineRecordingKeepsTheFieldsAndNoEcho) {
  TPeer peer;
  ConnectPeer(peer);
  TRecordingDetails &d = Form->Recording_Details();
  ASSERT_EQ(d.Columns->Count(), 0); // as the program starts
  d.Mode = RecordingModes({rmRecord});
  d.FileNaming = DefaultFileNaming;
  d.FileNaming.SetEnabled(true);
  d.FileNaming.SetFilePath(Dir.File(u"cmd/"_s));
  d.FileNaming.SetFileFolder(QString());
  d.FileNaming.SetAutoName(fnAutoNumber);
  d.TimeStamp.Enabled = true;
  TksFile *file = Record();
  ASSERT_TRUE(file);
  // "#001" typed key by key: "#" wakes the profiler before the line is done, "001" alone is
  // refused; typed again, the profiler starts its stream
  Instrument()->WriteData("#", false);
  Send(peer, "#\r\n>");
  Instrument()->WriteData("001\r", false);
  Send(peer, "001\r\nERROR\r\n>");
  Instrument()->WriteData("#001\r", false);
  Send(peer, "#001\r\nLogging started\r\nInterval 250 ms\r\n>0.50,18.250,52.100\r\n0.75,18.245,52.102\r\n");
  Instrument()->WriteData("#020\r", false);
  Send(peer, "#020;40417\r\n>1.00,18.240,52.104\r\n1.25,18.235,52.106\r\n");
  Stop();
  auto back = Reload(file->FileName());
  ASSERT_EQ(back->DataCount(), 4) << ReadAll(file->FileName()).toStdString();
  for (const QString &name : {u"Column 0"_s, u"Column 1"_s, u"Column 2"_s})
    ASSERT_GE(back->Columns()->IndexOfName(name), 0) << back->ColumnNames().toStdString();
  ASSERT_TRUE(back->DateTimeColumn());
  for (int r = 0; r < 4; ++r) {
    EXPECT_DOUBLE_EQ(back->GetValueByName(u"Column 0"_s, r), 0.5 + 0.25 * r) << r;
    EXPECT_DOUBLE_EQ(back->GetValueByName(u"Column 1"_s, r), 18.25 - 0.005 * r) << r;
    EXPECT_DOUBLE_EQ(back->GetValueByName(u"Column 2"_s, r), 52.1 + 0.002 * r) << r;
    EXPECT_GT(back->GetDateTimeValue(r), 40000.0) << r;
  }
  Instrument()->Disconnect();
}

// A recording started from the command line, Next File while a line is half received, then
// Stop: every data file has the recording's columns and one record per complete line of its raw
// file, with that line's fields, and no empty record; stamped or not.
TEST_F(QuilletRecording, ACommandLineRecordingKeepsItsRecordsAcrossNextFile) {
  for (const bool stamped : {false, true}) {
    SCOPED_TRACE(stamped ? "stamped" : "not stamped");
    TPeer peer;
    ASSERT_TRUE(peer.Server.listen(QHostAddress::LocalHost, 0));
    const QString folder = Dir.File(stamped ? u"cmd_stamped"_s : u"cmd"_s);
    QStringList args{u"--AutoConnect"_s, u"--Port=tcp://127.0.0.1:%1"_s.arg(peer.Server.serverPort()), u"--Terminal"_s,
                     u"--Record="_s + folder};
    if (stamped) args << u"--TimeStamp"_s;
    ParamParser().Clear();
    const TParamStringParser given(args);
    for (int k = 0; k < given.Count(); ++k)
      ParamParser().Add(given.Strings(k));
    Form->ApplyCommandLine();
    ParamParser().Clear();
    ASSERT_TRUE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();
    TCustomInstrument *instrument = Form->Recording_Packet()->Instrument();
    ASSERT_TRUE(instrument && instrument->Connected());
    ASSERT_TRUE(ProcessUntil([&] { return peer.Server.hasPendingConnections(); }, 30000));
    ASSERT_TRUE(HeardQuiet()); // the instrument quiet after the connection: its first line is known whole
    qint64 sent = instrument->Received();
    auto send = [&](const QByteArray &Bytes) {
      peer.Accept();
      for (QTcpSocket *s : peer.Sockets)
        if (s) s->write(Bytes), s->flush();
      sent += Bytes.size();
      return ProcessUntil([&] { return instrument->Received() >= sent; }, 30000);
    };
    ASSERT_TRUE(send("1.0,2.0,3.0\r\n1.1,2.1,3.1\r\n1.2,2.2,"));
    Form->Actions()->UpdateActions();
    ASSERT_TRUE(Act("Recording_File_Next")->isEnabled());
    Act("Recording_File_Next")->trigger();
    ASSERT_TRUE(send("3.2\r\n1.3,2.3,3.3\r\n1.4,2.4,3"));
    Form->Actions()->UpdateActions();
    Act("Recording_File_Next")->trigger();
    ASSERT_TRUE(send(".4\r\n1.5,2.5,3.5\r\n"));
    Stop();
    ASSERT_FALSE(Form->IsRecording(nullptr)) << Dialogs->Shown.join(u'|').toStdString();

    const QStringList raws = FilesIn(folder, u"*.txt"_s), ksds = FilesIn(folder, u"*.ksd"_s);
    ASSERT_EQ(raws.size(), 3) << raws.join(u' ').toStdString();
    ASSERT_EQ(ksds.size(), 3) << ksds.join(u' ').toStdString();
    int lines = 0;
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(ksds[f].toStdString());
      QList<QByteArray> raw = ReadAll(raws[f]).split('\n');
      raw.removeLast(); // the rest after the last line end
      // the records on disk, after the column titles and units: none empty
      const QByteArray text = ReadAll(ksds[f]);
      QList<QByteArray> rows = text.mid(text.indexOf("[Data]")).split('\n').mid(3);
      rows.removeIf([](const QByteArray &R) { return R.isEmpty(); });
      EXPECT_EQ(rows.size(), raw.size()) << text.toStdString();
      for (const QByteArray &row : rows)
        EXPECT_FALSE(row.trimmed().isEmpty()) << "an empty record: " << text.toStdString();
      auto back = Reload(ksds[f]);
      ASSERT_EQ(back->DataCount(), raw.size()) << text.toStdString();
      if (stamped) {
        ASSERT_TRUE(back->DateTimeColumn()) << back->ColumnNames().toStdString();
      }
      for (int r = 0; r < raw.size(); ++r) {
        const QList<QByteArray> fields = raw[r].trimmed().split('\t').last().split(',');
        ASSERT_EQ(fields.size(), 3) << raw[r].toStdString();
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(back->GetValueByName(u"Column %1"_s.arg(c), r), fields[c].toDouble())
              << "row " << r << ' ' << back->ColumnNames().toStdString();
        if (stamped) {
          EXPECT_GT(back->GetDateTimeValue(r), 40000.0) << r;
        }
      }
      lines += raw.size();
    }
    EXPECT_EQ(lines, 6);
    Form->Files_RemoveAll_Execute(nullptr);
    instrument->Disconnect();
  }
}
