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

  // The list goes out over a slow line: Bytes every GapMs (the other answers come at once).
  void SlowList(int Bytes, int GapMs) {
    const auto list = Sim->Handler(u"List"_s);
    Sim->SetHandler(u"List"_s, [list, Bytes, GapMs](TSimInstrument &S, const TSimCommand &C, const QString &A) {
      TSimChunking slow;
      slow.Sizes = {Bytes};
      slow.GapMs = GapMs;
      S.SetChunking(slow);
      list(S, C, A);
      S.SetChunking(TSimChunking());
    });
  }
  // Its first list comes Ms late (a card slow to read, a wake from deep sleep); the others at once.
  void ListLateOnce(int Ms) {
    const auto list = Sim->Handler(u"List"_s);
    auto once = std::make_shared<bool>(true);
    Sim->SetHandler(u"List"_s, [list, Ms, once](TSimInstrument &S, const TSimCommand &C, const QString &A) {
      const int usual = S.Profile().ReplyDelayMs;
      if (std::exchange(*once, false)) S.MutableProfile().ReplyDelayMs = Ms;
      list(S, C, A);
      S.MutableProfile().ReplyDelayMs = usual;
    });
  }
  // Action refused AfterMs late, a prompt crossing the command on the line first (said while idle
  // as the command went out, or the last answer's second).
  void RefusedLateAfterACrossingPrompt(const QString &Action, uint64_t AfterMs) {
    Sim->SetHandler(Action, [AfterMs](TSimInstrument &S, const TSimCommand &, const QString &) {
      S.Send(QByteArray("\r\n") + S.PromptBytes());
      S.Send("\r\n" + S.Profile().Unknown.toLatin1() + "\r\n" + S.PromptBytes(), AfterMs);
    });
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

// An answer time is learned from short exchanges, never from a list: the instrument answers every
// command within 10 ms, only its list comes slowly (a full memory, a slow line). After the list,
// its serial number is read within the query's own time-out, the Clear that went is told done and
// the erase costs its exchanges. Before, a list of 12 s made every later answer of an instrument
// without echo wait 12 s, and one of 40 s had the serial number read empty and the Clear told
// "refused or not answered".
TEST(InstrumentAnswers, AnAnswerTimeIsACommandsNeverAList) {
  const struct {
    const char *Case;
    int Casts, GapMs;
  } rows[] = {
      {"a list of about 1 s", 4, 20},
      {"a list of about 12 s", 40, 110},
      {"a list of about 40 s", 60, 240},
  };
  for (const bool echo : {false, true})
    for (const auto &row : rows) {
      SCOPED_TRACE(std::string(row.Case) + (echo ? ", echo" : ", no echo"));
      TAnsLink l(TAnsKind::Flat, echo, 10);
      l.Sim->SetValue(u"SerialNumber"_s, u"50999"_s);
      for (int k = 1; k <= row.Casts; ++k)
        l.Memory->Add(u"CAST%1.BIN"_s.arg(k, 3, 10, QChar(u'0')), CorvaCast(float(1500 + k), 10),
                      AnsAt(2024, 6, 1 + k % 28, 9));
      l.SlowList(16, row.GapMs);
      ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
      uint64_t at = Clock().Milliseconds();
      ASSERT_EQ(l.I.FileList(5, 1, QString(), true), row.Casts);
      const uint64_t listed = Clock().Milliseconds() - at;
      at = Clock().Milliseconds();
      EXPECT_EQ(l.I.ReadSerialNumber(), u"50999"_s);
      EXPECT_LT(Clock().Milliseconds() - at, 5000u) << "the serial number waited past its query's time-out";
      ASSERT_TRUE(l.I.GetHeader(nullptr));
      EXPECT_EQ(l.I.Header()->GetKey(vhSerialNumber), u"50999"_s) << "the header of the casts downloaded";
      l.Sim->Sleep(); // a bare wake-up character draws no answer from it while awake
      bool told = false;
      QString asked;
      at = Clock().Milliseconds();
      EXPECT_TRUE(l.Erased({mrYes, mrYes, mrYes, mrYes}, &asked, &told)) << asked.toStdString();
      EXPECT_TRUE(told) << "the Clear went and was told not done; " << asked.toStdString();
      // the erase reads the whole list twice (before and after the user's answers): only those
      // come slowly
      EXPECT_LT(Clock().Milliseconds() - at, 2 * listed + 10000u);
    }
}

// An instrument that says its prompt on a timer, also while it works on a command, and whose list
// comes 2.1-2.5 s late once (a card slow to read): nothing downloaded, the erase names the casts
// (or that what the memory holds is not known) and No clears nothing. A sync of such a day logger
// downloads that day, or names it. Before, prompts alone for 2 s were read as an empty memory and
// the casts were cleared unasked.
TEST(InstrumentAnswers, APromptSaidOnATimerIsNoWordOfAnEmptyMemory) {
  for (const int every : {150, 700})
    for (const bool echo : {true, false})
      for (const int late : {2100, 2500}) {
        SCOPED_TRACE("a prompt every " + std::to_string(every) + " ms" + (echo ? ", echo" : ", no echo") +
                     ", its list " + std::to_string(late) + " ms late once");
        {
          TAnsLink l(TAnsKind::Flat, echo, 10);
          for (int k = 1; k <= 5; ++k)
            l.Memory->Add(u"CAST0%1.BIN"_s.arg(k), CorvaCast(float(1500 + k), 10), AnsAt(2024, 6, k, 9));
          l.Sim->MutableProfile().PromptEveryMs = every;
          l.ListLateOnce(late);
          QString asked;
          EXPECT_FALSE(l.Erased({mrNo, mrNo, mrNo}, &asked)) << "cleared unasked; asked: " << asked.toStdString();
          EXPECT_EQ(l.Memory->Files.size(), 5);
          EXPECT_TRUE(asked.contains(u"CAST01.BIN"_s) || asked.contains(u"every file it holds"_s)) << asked.toStdString();
        }
        {
          TAnsLink l(TAnsKind::DayFolders, echo, 10);
          for (int d = 15; d <= 17; ++d)
            l.Memory->Add(u"202401\\%1\\D%1.BIN"_s.arg(d), CorvaCast(float(1500 + d), 4 + d), AnsAt(2024, 1, d));
          l.Sim->MutableProfile().PromptEveryMs = every;
          ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
          l.ListLateOnce(late);
          QString said;
          bool whole = false;
          try {
            whole = l.I.FilesSync(l.Dir.Path(), AnsAt(2024, 1, 15, 0), AnsAt(2024, 1, 17, 0), 20, nullptr, false);
          } catch (const Exception &e) {
            said = e.Message();
          }
          said += l.I.SyncFailures().join(u" | "_s);
          for (int d = 15; d <= 17; ++d)
            EXPECT_TRUE(QFileInfo::exists(l.Dir.Path() + u"/202401/%1/D%1.bin"_s.arg(d)) ||
                        (!whole && said.contains(u"\\202401\\%1\\"_s.arg(d))))
                << "day " << d << " neither downloaded nor named: " << said.toStdString();
        }
      }
}

// A list whose lines are of no form the program reads (a line whose start was lost, a firmware
// whose list has no "BYTES") is no proof of an empty memory: the erase asks, naming what came.
TEST(InstrumentAnswers, AListLineThatIsNoEntryIsNoEmptyMemory) {
  const struct {
    const char *Case;
    QByteArray Line; // "" the list as the simulator gives it
  } rows[] = {
      {"the list whole", QByteArray()},
      {"its line's start lost: the tail of its size", "0 BYTES]"},
      {"its line's start lost: date and size", "4 10:30:00 [1500 BYTES]"},
      {"a form not read: name and size only", "CAST01.BIN 1500"},
      {"a form not read: name, size, ISO date", "CAST01.BIN  1500 bytes  2024-06-01 10:30"},
  };
  for (const bool echo : {true, false})
    for (const auto &row : rows) {
      SCOPED_TRACE(std::string(row.Case) + (echo ? ", echo" : ", no echo"));
      TAnsLink l(TAnsKind::Flat, echo, 10);
      l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 10));
      if (!row.Line.isEmpty())
        l.Sim->SetHandler(u"List"_s, [line = row.Line](TSimInstrument &S, const TSimCommand &, const QString &) {
          S.SendReply("\r\n" + line);
        });
      QString asked;
      EXPECT_FALSE(l.Erased({mrNo, mrNo}, &asked)) << "the cast erased unasked; asked: " << asked.toStdString();
      EXPECT_EQ(l.Memory->Files.size(), 1);
      EXPECT_TRUE(asked.contains(row.Line.isEmpty() ? u"CAST01.BIN"_s : QString::fromLatin1(row.Line)))
          << "what came is not named: " << asked.toStdString();
    }
}

// A Clear or a change of folder refused late (after a prompt that crossed the command, or one said
// on a timer): the Clear is told refused, and the Delete deletes nothing anywhere. Before, the
// crossing prompt was read as the answer: the Clear told done, and the Delete went to the day an
// erase's walk had left the instrument in, where a file of the same name, never received, went.
TEST(InstrumentAnswers, ARefusalThatComesLateIsToldRefused) {
  for (const uint64_t late : {150u, 1000u, 2000u})
    for (const bool timer : {false, true})
      for (const bool echo : {false, true}) {
        SCOPED_TRACE("refused " + std::to_string(late) + " ms late" + (timer ? ", a prompt on a timer" : "") +
                     (echo ? ", echo" : ", no echo"));
        {
          TAnsLink l(TAnsKind::Flat, echo, 10);
          l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 9));
          if (timer) l.Sim->MutableProfile().PromptEveryMs = 150;
          l.RefusedLateAfterACrossingPrompt(u"Clear"_s, late);
          bool told = true;
          QString asked;
          l.Erased({mrYes, mrYes, mrYes, mrYes}, &asked, &told);
          EXPECT_EQ(l.Memory->Files.size(), 1);
          EXPECT_FALSE(told) << "a refused Clear told done: " << asked.toStdString();
          EXPECT_TRUE(l.I.LastError().contains(u"CAST01.BIN"_s) || l.I.LastError().contains(u"refused"_s))
              << l.I.LastError().toStdString();
        }
        {
          TAnsLink l(TAnsKind::DayFolders, echo, 10);
          l.Memory->Add(u"202401\\15\\DATA.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 1, 15, 9));
          l.Memory->Add(u"202401\\16\\DATA.BIN"_s, CorvaCast(1510, 12), AnsAt(2024, 1, 16, 9));
          if (timer) l.Sim->MutableProfile().PromptEveryMs = 150;
          ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
          ASSERT_EQ(l.I.FileList(5, 1, u"202401\\16"_s, true), 1);
          const QString name = l.I.GetFile(0).Name;
          const int size = l.I.GetFile(0).Size;
          // the walk of an erase: the instrument is left in day 15
          ASSERT_EQ(l.I.FileList(5, 1, u"202401\\15"_s, true), 1);
          l.RefusedLateAfterACrossingPrompt(u"ChDir"_s, late);
          EXPECT_FALSE(l.I.FileDelete(u"\\202401\\16\\"_s + QFileInfo(name).fileName(), 15, 1, size));
          EXPECT_EQ(l.Memory->Files.size(), 2) << "deleted: " << l.Memory->Deleted.join(u' ').toStdString();
        }
      }
}

// An instrument that stopped answering after its list: Erase Memory tells the user within 10 s,
// with a box and its Cancel shown meanwhile; the user's Cancel of that box ends it with no error.
// Before, each of the list's five tries first waited for the prompt the last one still owed: 36 s
// with nothing but a status line.
TEST(InstrumentAnswers, AnInstrumentThatStoppedAnsweringIsToldWithinSeconds) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "the user cancels the box" : "the user waits");
    TAnsLink l(TAnsKind::Flat, true, 10);
    l.Memory->Add(u"CAST01.BIN"_s, CorvaCast(1500, 10), AnsAt(2024, 6, 1, 9));
    ASSERT_TRUE(l.I.SendInterrupt(true, 15, 1));
    ASSERT_EQ(l.I.FileList(5, 1, QString(), true), 1);
    l.Sim->SetSilent(true);
    if (cancel) l.User->PressWhen = [](const QString &Text) { return Text.contains(u"file list"_s); };
    const uint64_t at = Clock().Milliseconds();
    QString error;
    bool aborted = false;
    try {
      l.I.FilesClear(15, 1);
    } catch (const EAbort &) {
      aborted = true;
    } catch (const Exception &e) {
      error = e.Message();
    }
    const uint64_t took = Clock().Milliseconds() - at;
    EXPECT_EQ(l.Memory->Clears, 0);
    EXPECT_GT(l.User->WaitBoxes, 0);
    if (cancel) {
      EXPECT_TRUE(aborted) << "the user's Cancel ended with an error: " << error.toStdString();
    } else {
      EXPECT_LT(took, 10000u) << "told after " << took << " ms";
      EXPECT_TRUE(error.contains(u"did not answer"_s)) << error.toStdString();
    }
  }
}
