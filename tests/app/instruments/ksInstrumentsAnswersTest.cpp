// Every answer is the answer to its own command: an instrument that answers late, does not echo
// or repeats its prompt while idle never has a late prompt taken for the end of a list, and the
// erase never clears what it did not list. A command naming a file goes to the folder it was
// listed in.
#include "CorvaCastBytes.h"
#include "DateUtils.h"
#include "LinkCatalog.h"
#include "SimMemory.h"
#include "SimPort.h"
#include <QDir>
#include <deque>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
TDateTime AnsAt(int Y, int M, int D, int H = 10) { return EncodeDateTime(Y, M, D, H, 30, 0, 0); }

struct TAnsFormats {
  TFormatSettings Saved;
  TAnsFormats() {
    SaveFormatSettings(Saved);
    SetLocale(u"GB"_s);
  }
  ~TAnsFormats() { RestoreFormatSettings(Saved); }
};

// The user: answers from Answers (No once they run out) and keeps every text shown.
class TAnsUser : public TScriptedDialogs {
public:
  int MessageDlg(const QString &Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) override {
    Shown << Msg;
    if (Buttons == Btn(mbOK)) return mrOk;
    if (Answers.empty()) return mrNo;
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

class TAnsUserScope {
public:
  TAnsUserScope() {
    auto d = std::make_unique<TAnsUser>();
    FUser = d.get();
    FPrevious = SetDialogs(std::move(d));
  }
  ~TAnsUserScope() { SetDialogs(std::move(FPrevious)); }
  TAnsUser *operator->() { return FUser; }

private:
  TAnsUser *FUser;
  std::unique_ptr<TDialogService> FPrevious;
};

enum class TAnsKind {
  Flat,       // "CORVA CTD": one folder
  DayFolders, // a CORVA-form day logger with a change of folder
  Jwc,        // the shipped "JWC Level Recorder": day folders, prompt "OK>"
};

const char *KindName(TAnsKind K) {
  return K == TAnsKind::Flat ? "CORVA CTD" : K == TAnsKind::DayFolders ? "CORVA day logger" : "JWC Level Recorder";
}

// A simulated logger of Kind with a memory, defined from the shipped catalog, connected and awake.
struct TAnsLink {
  TAnsFormats Formats;
  TClockScope Clock;
  TAnsUserScope User;
  TShippedCatalog Shipped;
  TSimScope Sim;
  std::shared_ptr<TSimMemory> Memory;
  TksInstrument I;
  TTempDir Dir;

  explicit TAnsLink(TAnsKind Kind, bool Echo = true, int ReplyDelayMs = 10)
      : Sim(Kind == TAnsKind::Jwc ? TSimScope::Named(u"Level Recorder"_s) : TSimScope::Profiler()) {
    // the CORVA form lists a folder's day folders; the recorder's days are found by date
    Memory = TSimMemory::Install(*Sim, Kind == TAnsKind::DayFolders ? TSimListForm::CorvaSlash : TSimListForm::Bytes);
    Memory->Folders = Kind != TAnsKind::Flat;
    TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName());
    TksLoggerCommands &c = I.LoggerCommands;
    if (Kind != TAnsKind::Jwc) {
      c.List.Command = u"#060"_s;
      c.Delete.Command = u"#062"_s;
      c.Clear.Command = u"#040"_s;
      c.Download.Command = u"#027;%FILENAME%\r"_s;
      c.Protocol = u"Binary"_s;
      c.DefaultExt = u".bin"_s;
      if (Kind == TAnsKind::DayFolders) {
        c.Directories = true;
        c.ChDir = u"#061"_s;
      }
    }
    Sim->MutableProfile().Echo = Echo;
    Sim->MutableProfile().ReplyDelayMs = ReplyDelayMs;
    EXPECT_TRUE(I.Connect());
  }
  // Erase Memory as the Instrument page runs it, answered from Answers: whether the instrument
  // cleared, what the user was asked and what the program said at the end.
  bool Erased(std::deque<int> Answers, QString *Asked = nullptr, bool *Told = nullptr) {
    const int before = Memory->Clears;
    User->Shown.clear();
    User->Answers = std::move(Answers);
    QString error;
    bool cleared = false;
    try {
      EXPECT_TRUE(I.SendInterrupt(true, 15, 1));
      cleared = I.FilesClear(15, 1);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
      error = e.Message();
    }
    User->Answers.clear();
    QStringList asked;
    for (const QString &s : std::as_const(User->Shown))
      if (s != u"Asking the instrument for its serial number"_s && s != u"Interrupting Instrument"_s) asked << s;
    if (!error.isEmpty()) asked << u"error: "_s + error;
    if (Asked) *Asked = asked.join(u" | "_s);
    if (Told) *Told = cleared;
    return Memory->Clears > before;
  }
  // An instrument that says its prompt again every Ms while it is awake and idle.
  void RepeatPromptWhileIdle(uint64_t Ms) {
    TSimInstrument *sim = &Sim.Sim();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [sim, Ms, weak = std::weak_ptr<std::function<void()>>(tick)] {
      sim->Send(QByteArray("\r\n") + sim->PromptBytes());
      if (auto again = weak.lock()) sim->At(::Clock().Milliseconds() + Ms, *again);
    };
    FTicks.push_back(tick);
    sim->At(::Clock().Milliseconds() + Ms, *tick);
  }

private:
  std::vector<std::shared_ptr<std::function<void()>>> FTicks;
};
} // namespace

// An instrument that answers every command late, with or without its echo, on a flat memory and on
// day folders: the erase names the casts never received, and No clears nothing. Before, a prompt
// that came late for the wake-up or the change of folder ended the list as a whole, empty one, and
// the Clear went unasked.
TEST(InstrumentAnswers, AnEraseOnALateInstrumentNamesEveryCastNeverReceived) {
  for (const TAnsKind kind : {TAnsKind::Flat, TAnsKind::DayFolders, TAnsKind::Jwc})
    for (const bool echo : {true, false})
      for (const int delay : {0, 250, 300, 600, 1000}) {
        SCOPED_TRACE(std::string(KindName(kind)) + (echo ? ", echo" : ", no echo") + ", answers " +
                     std::to_string(delay) + " ms late");
        TAnsLink l(kind, echo, delay);
        if (kind == TAnsKind::Flat) {
          l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 9));
          l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 6, 1, 11));
        } else {
          l.Memory->Add(u"202401\\15\\D15.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 1, 15));
          l.Memory->Add(u"202401\\16\\D16.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 1, 16));
        }
        QString asked;
        EXPECT_FALSE(l.Erased({mrNo, mrNo, mrNo}, &asked)) << "cleared unasked; asked: " << asked.toStdString();
        EXPECT_EQ(l.Memory->Files.size(), 2);
        EXPECT_TRUE(asked.contains(kind == TAnsKind::Flat ? u"CAST01.BIN"_s : u"D15.BIN"_s) ||
                    asked.contains(u"every file it holds"_s))
            << asked.toStdString();
      }
}

// The same late instrument without echo: a sync of the days downloads every day's cast, the
// erase then asks nothing, and the Clear's own answer is read as the Clear's: it went, and is
// told so; a Clear the instrument refuses is told refused.
TEST(InstrumentAnswers, ASyncAndTheClearOnALateInstrumentWithoutEcho) {
  for (const int delay : {0, 300, 1000}) {
    SCOPED_TRACE(std::to_string(delay) + " ms late");
    TAnsLink l(TAnsKind::DayFolders, false, delay);
    for (int d = 15; d <= 17; ++d)
      l.Memory->Add(u"202401\\%1\\D%1.BIN"_s.arg(d), CorvaCast(float(1500 + d), 4 + d), AnsAt(2024, 1, d));
    ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
    ASSERT_TRUE(l.I.FilesSync(l.Dir.Path(), AnsAt(2024, 1, 15, 0), AnsAt(2024, 1, 17, 0), 20, nullptr, false));
    for (int d = 15; d <= 17; ++d)
      EXPECT_TRUE(QFileInfo::exists(l.Dir.Path() + u"/202401/%1/D%1.bin"_s.arg(d))) << "day " << d;
    l.Sim->Sleep(); // a bare wake-up character draws no answer from it while awake
    QString asked;
    bool told = false;
    EXPECT_TRUE(l.Erased({}, &asked, &told)) << asked.toStdString();
    EXPECT_TRUE(told) << "the Clear went, but was told not done; asked: " << asked.toStdString();
    EXPECT_TRUE(l.Memory->Files.isEmpty());
  }
  {
    // a day whose list never ended is a failure of that day, never a day without files
    TAnsLink l(TAnsKind::DayFolders, false, 300);
    l.Memory->Add(u"202401\\15\\D15.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 1, 15));
    l.Memory->Terminated = false;
    ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
    QString said;
    try {
      l.I.FilesSync(l.Dir.Path(), AnsAt(2024, 1, 15, 0), AnsAt(2024, 1, 15, 0), 20, nullptr, false);
    } catch (const Exception &e) {
      said = e.Message();
    }
    EXPECT_TRUE(said.contains(u"The file list of the day folder \\202401\\15\\ did not complete"_s))
        << said.toStdString();
  }
  TAnsLink l(TAnsKind::Flat, false, 600);
  l.Sim->MutableProfile().Refuses << u"Clear"_s;
  bool told = true;
  QString asked;
  EXPECT_FALSE(l.Erased({}, &asked, &told));
  EXPECT_FALSE(told) << "a refused Clear told done; asked: " << asked.toStdString();
}

// A prompt that comes after the list command and before the list's first line (a late answer of
// an earlier exchange, or the prompt of an instrument that repeats it while idle) ends nothing:
// the list is read whole, or the erase names the casts. Rows: when the stray prompt comes, when
// the list comes, after the command.
TEST(InstrumentAnswers, APromptBeforeTheListsFirstLineIsNoEndOfTheList) {
  const struct {
    const char *Case;
    int PromptMs, ListMs;
  } rows[] = {
      {"an earlier answer's prompt at once, the list 300 ms after the command", 0, 300},
      {"the prompt repeated while idle after 250 ms, the list after 400 ms", 250, 400},
      {"an earlier answer's prompt at once, the list 50 ms after", 0, 50},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Case);
    TAnsLink l(TAnsKind::Flat);
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 9));
    l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 6, 1, 11));
    const auto list = l.Sim->Handler(u"List"_s);
    TSimInstrument *sim = &l.Sim.Sim();
    l.Sim->SetHandler(u"List"_s, [list, sim, row](TSimInstrument &S, const TSimCommand &C, const QString &A) {
      S.Send(QByteArray("\r\n") + S.PromptBytes(), uint64_t(row.PromptMs));
      S.At(Clock().Milliseconds() + uint64_t(row.ListMs), [list, sim, C, A] { list(*sim, C, A); });
    });
    ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
    const int shown = l.I.FileList(5, 1, QString(), true);
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(shown == 0 && l.I.ListOutcome() == TksInstrument::loWhole) << "two casts read as a whole, empty list";
    QString asked;
    EXPECT_FALSE(l.Erased({mrNo, mrNo, mrNo}, &asked)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"CAST01.BIN"_s)) << asked.toStdString();
  }
}

// An instrument that says its prompt again while idle, answering late, with and without echo: the
// list holds both casts and the erase names them, also when its prompts never leave the line quiet.
TEST(InstrumentAnswers, AnInstrumentThatRepeatsItsPromptWhileIdle) {
  const struct {
    bool Echo;
    int Delay, EveryMs;
  } rows[] = {{true, 0, 150}, {true, 300, 150}, {false, 0, 150}, {false, 300, 150}, {true, 0, 40}, {false, 300, 40}};
  for (const auto &row : rows) {
    const bool echo = row.Echo;
    const int delay = row.Delay;
    SCOPED_TRACE(std::string(echo ? "echo" : "no echo") + ", " + std::to_string(delay) + " ms late, a prompt every " +
                 std::to_string(row.EveryMs) + " ms");
    TAnsLink l(TAnsKind::Flat, echo, delay);
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 9));
    l.Memory->Add(u"CAST02.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 6, 1, 11));
    ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
    l.RepeatPromptWhileIdle(uint64_t(row.EveryMs));
    EXPECT_EQ(l.I.FileList(5, 1, QString(), true), 2);
    QString asked;
    EXPECT_FALSE(l.Erased({mrNo, mrNo, mrNo}, &asked)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"CAST01.BIN"_s)) << asked.toStdString();
  }
}

// After an erase refused on a day-folder logger (its check walks every day), the Delete of a file
// of the folder shown goes to that folder: a file of the same name in another day, never
// received, stays.
TEST(InstrumentAnswers, ADeleteGoesToTheFolderItsFileWasListedIn) {
  TAnsLink l(TAnsKind::DayFolders);
  l.Memory->Add(u"202401\\15\\DATA.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 1, 15, 9));
  l.Memory->Add(u"202401\\16\\DATA.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 1, 16, 9));
  ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
  ASSERT_EQ(l.I.FileList(5, 1, u"202401\\16"_s, true), 1);
  QString spec;
  for (int i = 0; i < l.I.FileCount(); ++i)
    spec += QFileInfo(l.I.GetFile(i).Name).fileName() + u'|' + QString::number(l.I.GetFile(i).Size) + u';';
  l.I.FileDownload(l.Dir.Path(), spec, 20, nullptr, false);
  ASSERT_TRUE(l.I.LastDownloadComplete());
  QString asked;
  ASSERT_FALSE(l.Erased({mrNo}, &asked)) << asked.toStdString();
  ASSERT_TRUE(asked.contains(u"DATA.BIN"_s)) << asked.toStdString();
  ASSERT_EQ(TrimChars(l.I.FileFolder(), u"\\"_s), u"202401\\16"_s);
  ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
  l.I.FileDelete(l.I.GetFile(0).Name, 15, 1);
  QStringList left;
  for (const TSimMemoryFile &f : std::as_const(l.Memory->Files))
    left << f.Folder + u'\\' + f.Name;
  EXPECT_EQ(left, QStringList{u"202401\\15\\DATA.BIN"_s})
      << "the instrument's changes of folder: " << l.Memory->ChDirs.join(u' ').toStdString();
}
