#pragma once
// Helpers shared by every test: a temporary folder, a manual clock and scripted dialogs.
#include "Clock.h"
#include "Dialogs.h"
#include "rtlBase.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

// The message of the exception Call raises; empty when it raises none.
template <class F> QString MessageOf(F Call) {
  try {
    Call();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

// Readable QString and QByteArray values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }

// The suite's one time factor, QUILLET_TEST_TIME_SCALE (default 1): every deadline a test waits
// for is multiplied by it, so a slow or shared machine needs a larger factor, never other tests.
double TimeScale();
// Ms of the deadlines written in the tests, as this run's factor makes them.
int Scaled(int Ms);
// Runs the event loop until Done or the scaled deadline has passed; Done's last answer.
bool WaitUntil(const std::function<bool()> &Done, int Ms);
// Slows the program's clock by the factor, so the time-outs of the code under test (its own or a
// test's setting) grow with the suite's deadlines; a test's manual clock still replaces it.
void ScaleTheClock();
// Ms of CPU the test's process has spent since construction: a bound on how much work a call does
// (a guard against work growing with the square of the input), which other programs on a busy
// machine do not stretch as they stretch the wall clock.
class TCpuTimer {
public:
  TCpuTimer() : FStart(Now()) {}
  long long elapsed() const { return Now() - FStart; }

private:
  static long long Now();
  long long FStart;
};

// A fresh folder removed at the end of the test.
class TTempDir {
public:
  TTempDir() { EXPECT_TRUE(FDir.isValid()); }
  QString Path() const { return FDir.path(); }
  QString File(const QString &name) const { return FDir.filePath(name); }

private:
  QTemporaryDir FDir;
};

// A folder no file can be created in for the scope of the object: mode 0555, and for root, who
// ignores modes, the immutable flag. Holds() is false where neither takes effect.
class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(const QString &Path);
  ~TReadOnlyFolder();
  bool Holds() const;

private:
  QString FPath;
  bool FImmutable = false;
};

// A file's bytes, or "<missing>" when it cannot be read, so no comparison passes by accident.
inline QByteArray ReadAll(const QString &name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes a file, making its folder first; the test fails when it cannot.
inline void WriteAll(const QString &name, const QByteArray &data) {
  QDir().mkpath(QFileInfo(name).path());
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(data), data.size());
}

// Installs a manual clock for the scope of the object.
class TClockScope {
public:
  TClockScope() {
    auto c = std::make_unique<TManualClock>();
    FClock = c.get();
    FPrevious = SetClock(std::move(c));
  }
  ~TClockScope() { SetClock(std::move(FPrevious)); }
  TManualClock &operator*() { return *FClock; }
  TManualClock *operator->() { return FClock; }

private:
  TManualClock *FClock;
  std::unique_ptr<TClock> FPrevious;
};

// Dialog answers given in advance; a question with no answer left fails the test and
// answers Cancel. Every message shown is kept in Shown.
class TScriptedDialogs : public TDialogService {
public:
  std::deque<int> Answers;     // for MessageDlg
  std::deque<QString> Inputs;  // for InputQuery; an empty deque answers Cancel
  std::deque<QString> Files;   // for FileDialog
  std::deque<TDateTime> Dates; // for PickDate
  QStringList Shown;           // every message and error text, in order
  QStringList DateQuestions;   // each calendar's message and time format, "message|format"

  int MessageDlg(const QString &Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) override {
    Shown << Msg;
    if (Answers.empty()) {
      if (Buttons == Btn(mbOK)) return mrOk;
      ADD_FAILURE() << "Unexpected question: " << Msg.toStdString();
      return mrCancel;
    }
    int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value, bool) override {
    Shown << Caption + ": " + Prompt;
    if (Inputs.empty()) {
      ADD_FAILURE() << "Unexpected input query: " << Prompt.toStdString();
      return false;
    }
    Value = Inputs.front();
    Inputs.pop_front();
    return true;
  }
  std::vector<TFileDialogRequest> FileRequests; // every file question, as asked
  // An answer of several lines picks several files.
  bool FileDialog(TFileDialogRequest &r) override {
    Shown << r.Title;
    FileRequests.push_back(r);
    if (Files.empty()) {
      ADD_FAILURE() << "Unexpected file dialog: " << r.Title.toStdString();
      return false;
    }
    r.Results = Files.front().split(u'\n');
    r.Result = r.Results.first();
    Files.pop_front();
    return !r.Result.isEmpty();
  }
  bool PickDate(const QString &Caption, const QString &Message, TDateTime &Date, const QString &TimeFormat) override {
    Shown << Caption;
    DateQuestions << Message + u'|' + TimeFormat;
    if (Dates.empty()) {
      ADD_FAILURE() << "Unexpected calendar: " << Caption.toStdString();
      return false;
    }
    Date = Dates.front();
    Dates.pop_front();
    return true;
  }
  void ShowException(const QString &Msg) override { Shown << Msg; }

  // Wait boxes: the user presses the button after the box was asked this many times whether it
  // still shows (-1: never), or once PressWhen says so of the box's text.
  int WaitBoxPolls = -1;
  std::function<bool(const QString &Text)> PressWhen;
  int WaitBoxes = 0;           // boxes shown
  int WaitBoxesOpen = 0;       // boxes not yet freed
  QStringList WaitBoxTexts;    // every text a box was given after it was shown
  QStringList WaitBoxCaptions; // every window caption a box was given
  // Called with each such text, as a window that draws it (and lets events through meanwhile).
  std::function<void(const QString &Text)> OnWaitBoxText;
  class TScriptedWaitBox : public TWaitBox {
  public:
    TScriptedWaitBox(TScriptedDialogs &D, const QString &Text) : FD(D), FPolls(D.WaitBoxPolls), FText(Text) {
      ++FD.WaitBoxesOpen;
    }
    ~TScriptedWaitBox() override { --FD.WaitBoxesOpen; }
    bool Showing() override {
      if (FPressed) return false;
      if (FD.PressWhen && FD.PressWhen(FText)) return !(FPressed = true);
      return FPolls < 0 || FPolls-- > 0 || !(FPressed = true);
    }
    void SetText(const QString &Text) override {
      FText = Text;
      FD.WaitBoxTexts << Text;
      if (FD.OnWaitBoxText) FD.OnWaitBoxText(Text);
    }
    void SetCaption(const QString &Caption) override { FD.WaitBoxCaptions << Caption; }

  private:
    TScriptedDialogs &FD;
    int FPolls;
    QString FText;
    bool FPressed = false;
  };
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType, TMsgDlgButtons) override {
    Shown << Msg;
    ++WaitBoxes;
    return std::make_unique<TScriptedWaitBox>(*this, Msg);
  }
};

// Installs scripted dialogs for the scope of the object.
class TDialogScope {
public:
  TDialogScope() {
    auto d = std::make_unique<TScriptedDialogs>();
    FDialogs = d.get();
    FPrevious = SetDialogs(std::move(d));
  }
  ~TDialogScope() { SetDialogs(std::move(FPrevious)); }
  TScriptedDialogs *operator->() { return FDialogs; }
  TScriptedDialogs &operator*() { return *FDialogs; }

private:
  TScriptedDialogs *FDialogs;
  std::unique_ptr<TDialogService> FPrevious;
};

class QWidget;
// Pictures for a person to look at: the folder QUILLET_SCREENSHOTS names (empty: none are taken).
QString ShotFolder();
// Shows W, lets it lay itself out, and saves its picture as Name in ShotFolder().
void Shoot(QWidget &W, const QString &Name);

// Other names of TimeScale() and Scaled(), the same one factor.
inline double TestTimeScale() { return TimeScale(); }
inline int ScaledMs(int Milliseconds) { return Scaled(Milliseconds); }
