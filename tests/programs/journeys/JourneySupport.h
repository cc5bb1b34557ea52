#pragma once
// The built programs driven as a user drives them: an X server of the journey's own, the
// simulated instrument as a program, and the driver that talks to a program's automation hook
// (QUILLET_AUTOMATION) over a local socket.
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Everything one run of a journey leaves behind: build/test/tests/journeys/<journey>/run-<pid>-<n>/
// holds its files, its settings folder and its screenshots ("*.png"); the folders of runs whose
// process has ended are emptied when the journey starts again.
class TJourneyFolder {
public:
  explicit TJourneyFolder(const QString &Journey);
  QString Path() const { return FPath; }
  QString File(const QString &Name) const { return FPath + u'/' + Name; }

private:
  QString FPath;
};

// Xvfb on a display number it picks itself (-displayfd), so journeys run side by side.
class TXServer {
public:
  TXServer();
  ~TXServer();
  QString Display() const { return FDisplay; }

private:
  QProcess FProcess;
  QString FDisplay;
};

// quillet-sim with the given options; Where is "127.0.0.1:port" or a device path. Folder, when
// given, is its working folder: a --download program is split at blanks, so it names its script
// there by a name of its own rather than by a path that may hold one.
class TSim {
public:
  explicit TSim(const QStringList &Args, const QString &Folder = {});
  ~TSim();
  QString Where;
  QString Host() const { return Where.section(u':', 0, 0); }
  QString Port() const { return Where.section(u':', 1); }
  // a console command ("drop", "restore", "log")
  void Console(const QString &Line);
  QByteArray Output();

private:
  QProcess FProcess;
  QByteArray FOut;
};

// A built program started with the hook on, on the journey's X server and settings folder. Its
// hook's socket is Hook, or by default one in a short folder of its own made for this start and
// removed with it (a local socket's path is short; the journey's folder is as deep as the clone).
// A program that cannot listen, or ends, fails the journey as soon as it says so. Platform is the
// Qt platform it draws on: the X server's ("xcb"), or "offscreen".
class TDriven {
public:
  TDriven(const QString &Program, const QStringList &Args, const TJourneyFolder &Folder, const TXServer &X,
          const QString &Hook = {}, const QString &Platform = QStringLiteral("xcb"));
  ~TDriven();

  bool Connected() const { return FSocket.state() == QLocalSocket::ConnectedState; }
  // One command; the reply has "ok" and "error". A lost program replies not ok.
  QJsonObject Call(const QJsonObject &Request);
  // The same, the journey failing (with the program's reason) when it is refused.
  bool Do(const QJsonObject &Request);

  bool Trigger(const QString &Action) { return Do({{"cmd", "trigger"}, {"target", Action}}); }
  bool Click(const QString &Button) { return Do({{"cmd", "click"}, {"target", Button}}); }
  bool ClickText(const QString &Caption) { return Do({{"cmd", "click"}, {"text", Caption}}); }
  bool Type(const QString &Target, const QString &Text, const QString &Key = {}, bool Clear = false) {
    return Do({{"cmd", "type"}, {"target", Target}, {"text", Text}, {"key", Key}, {"clear", Clear}});
  }
  bool Set(const QString &Target, const QString &Text) {
    return Do({{"cmd", "set"}, {"target", Target}, {"text", Text}});
  }
  bool Check(const QString &Target, bool On) { return Do({{"cmd", "set"}, {"target", Target}, {"checked", On}}); }
  bool Answer(const QString &Kind, const QString &Result, const QString &Value = {}) {
    return Do({{"cmd", "answer"}, {"kind", Kind}, {"result", Result}, {"value", Value}});
  }
  bool Grab(const QString &Window, const QString &File) {
    return Do({{"cmd", "grab"}, {"target", Window}, {"file", File}});
  }
  bool Close(const QString &Window) { return Do({{"cmd", "close"}, {"target", Window}}); }
  // A widget's state ("text", "enabled", "visible", "checked"); not ok when it is not there.
  QJsonObject Read(const QString &Target) { return Call({{"cmd", "read"}, {"target", Target}}); }
  QString Text(const QString &Target) { return Read(Target)["text"].toString(); }
  QJsonArray Windows() { return Call({{"cmd", "windows"}})["windows"].toArray(); }
  QJsonArray Messages() { return Call({{"cmd", "messages"}})["messages"].toArray(); }
  QString MessagesText();

  // Polls until Done or Ms, scaled by the suite's time factor, have passed.
  bool WaitFor(const std::function<bool()> &Done, int Ms);
  // Until the widget shows (and is enabled when asked).
  bool WaitShown(const QString &Target, int Ms, bool Enabled = false);
  // Until a top-level window of this object name shows, or goes.
  bool WaitWindow(const QString &Name, bool Shown, int Ms);
  // Until the program ends (Ms scaled); its exit code, -1 when it did not.
  int WaitExit(int Ms);
  // Ends it at once as a crash or a pulled plug does (SIGKILL): nothing of its own runs.
  void Kill();
  QByteArray Output();

private:
  std::unique_ptr<QTemporaryDir> FHookFolder; // removed after the program has ended
  QProcess FProcess;
  QLocalSocket FSocket;
  QByteArray FOut;
  QString FFailures; // screenshots when the journey failed
};

// Until the terminal window's caption says it is connected.
bool Online(TDriven &T, const QString &Window, int Ms = 60000);
// Until the terminal window's view shows Text.
bool Shows(TDriven &T, const QString &Window, const QString &Text, int Ms = 30000);

// Next of the open step-by-step wizard, clicked once enabled; true once another page shows.
bool NextPage(TDriven &Q);
// Turns the open wizard's pages with Next until its active page shows Target; when it does not,
// says where the wizard stands: its page, its buttons and the messages shown.
testing::AssertionResult OnPageOf(TDriven &Q, const QString &Target);
// Walks the open step-by-step wizard on with Next until its Finish is enabled, then finishes it.
void Finish(TDriven &Q);
// Connects Quillet to a CORVA CTD at Port through the connection wizard of the Connect button.
void ConnectThroughWizard(TDriven &Q, const QString &Port, const QString &Type = QStringLiteral("CORVA CTD"));

// The simulated "CTD Stream"'s line N as it sends it, without its line end.
QByteArray CtdLine(int N);

// One entry of the simulator's journal: when (its clock's ms), what ('O' a peer came, 'C' it
// went, as the simulator saw them, 'W' bytes written to the line), and the bytes.
struct TSimJournalEntry {
  uint64_t Ms = 0;
  char Kind = 0;
  QByteArray Bytes;
};
// The simulator's journal as it stands now (it runs with --journal); empty when it does not say.
QList<TSimJournalEntry> SimJournal(TSim &Sim);
// The lines the simulator wrote since it last saw its peer go; -1 while a peer is there.
int WrittenSinceClosed(const QList<TSimJournalEntry> &Journal);

// The built programs and fixtures.
QString QuilletProgram();
QString TerminalProgram();
QString TestData(const QString &Name);

// Waits with the event loop running, unscaled: never before an assertion that something came.
void Pause(int Ms);
