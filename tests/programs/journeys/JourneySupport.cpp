/*
 * Support for journey tests that run the real programs. TJourneyFolder gives each run a private
 * folder, TXServer starts Xvfb and reads the display it picks, and TSim starts the simulator and
 * finds the address it serves. TDriven starts a program with its settings and data pointed into
 * the folder, its display on the X server and its automation hook on a local socket, then
 * exchanges one-line JSON requests and replies. The wizard helpers build on Call, Read and Click
 * through WaitFor, whose Pause keeps this process's event loop running, so readyRead handlers keep
 * collecting output while a test waits.
 */
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/un.h>

using namespace Qt::StringLiterals;

// These build-time macros must be string literals, since QStringLiteral needs one.
QString QuilletProgram() { return QStringLiteral(QUILLET_PROGRAM); }
QString TerminalProgram() { return QStringLiteral(QUILLET_TERMINAL_PROGRAM); }
QString TestData(const QString &Name) { return QStringLiteral(QUILLET_TEST_DATA) + u'/' + Name; }

// Builds one CSV record of a counter and three values that step with N modulo 400; N = 3 gives
// "3,1.25,18.235,52.106", and N = 403 repeats those values under the counter 403.
QByteArray CtdLine(int N) {
  const int i = N % 400; // its values cycle
  return QByteArray::number(N) + ',' + QByteArray::number(0.50 + 0.25 * i, 'f', 2) + ',' +
         QByteArray::number(18.250 + -0.005 * i, 'f', 3) + ',' + QByteArray::number(52.100 + 0.002 * i, 'f', 3);
}

// Counts the "J end" markers already printed, asks for the journal, and waits up to 30 s for a new
// marker. It returns nothing on time-out.
QList<TSimJournalEntry> SimJournal(TSim &Sim) {
  const qsizetype ends = Sim.Output().count("J end");
  Sim.Console(u"journal"_s);
  if (!WaitUntil([&] { return Sim.Output().count("J end") > ends; }, 30000)) return {};
  const QByteArray out = Sim.Output();
  const qsizetype end = out.lastIndexOf("J end");
  // The dump starts just after the previous marker (+5 is the length of "J end"), or at the start
  // of the output when there was none.
  const qsizetype begin = ends == 0 ? 0 : out.lastIndexOf("J end", end - 1) + 5;
  QList<TSimJournalEntry> r;
  for (const QByteArray &line : out.mid(begin, end - begin).split('\n')) {
    const QList<QByteArray> w = line.trimmed().split(' ');
    // Keeps only lines of the form "J <number> <one-letter kind> [hex]"; a missing hex field
    // yields empty bytes.
    if (w.size() >= 3 && w[0] == "J" && w[2].size() == 1)
      r.append({w[1].toULongLong(), w[2][0], QByteArray::fromHex(w.value(3))});
  }
  return r;
}

// Walks back from the newest entry, adding up newlines until a 'C' entry. It returns -1 when an
// 'O' comes first or no 'C' exists. For example, [O, x "a\n", C, x "b\nc\n"] gives 2.
int WrittenSinceClosed(const QList<TSimJournalEntry> &Journal) {
  int n = 0;
  for (qsizetype k = Journal.size() - 1; k >= 0; --k) {
    if (Journal[k].Kind == 'O') return -1;
    if (Journal[k].Kind == 'C') return n;
    n += int(Journal[k].Bytes.count('\n'));
  }
  return -1;
}

void Pause(int Ms) {
  QElapsedTimer t;
  t.start();
  // Processing events keeps signal handlers and sockets moving during the wait, and the short
  // sleep stops the loop from spinning.
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// All Process said until now, kept in Said, also when nothing ran the event loop meanwhile.
static QByteArray SaidUntilNow(QProcess &Process, QByteArray &Said) {
  // Zero-timeout waits pull in data that arrived while no event loop ran; the final readAll takes
  // what was already buffered.
  while (Process.waitForReadyRead(0))
    Said += Process.readAll();
  Said += Process.readAll();
  return Said;
}

TJourneyFolder::TJourneyFolder(const QString &Journey) {
  // A run of its own: another run of the same journey (a second build test at once) keeps its
  // files. Only the runs of processes that are gone are emptied.
  const QString base = QStringLiteral(QUILLET_BINARY_DIR) + u"/tests/journeys/"_s + Journey;
  // The pid tells processes apart and this counter tells runs within one process apart, as in
  // "run-4711-2".
  static int runs = 0;
  const QString pid = QString::number(QCoreApplication::applicationPid());
  const QDir dir(base);
  for (const QString &run : dir.entryList({u"run-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString owner = run.section(u'-', 1, 1);
    // The second dash-separated field is the owning pid; a run whose pid has no /proc entry is
    // removed.
    if (owner != pid && !QFileInfo::exists(u"/proc/"_s + owner)) QDir(dir.filePath(run)).removeRecursively();
  }
  FPath = base + u"/run-"_s + pid + u'-' + QString::number(++runs);
  // Clears a folder of this exact name that the loop above skipped because its pid matches this
  // process.
  QDir(FPath).removeRecursively();
  EXPECT_TRUE(QDir().mkpath(FPath + u"/config"_s)) << FPath.toStdString();
}

// ---- Xvfb ----

TXServer::TXServer() {
  // Kept separate so standard output carries only the display number that -displayfd 1 writes.
  FProcess.setProcessChannelMode(QProcess::SeparateChannels);
  FProcess.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1400x900x24"_s, u"-nolisten"_s, u"tcp"_s});
  if (!FProcess.waitForStarted(Scaled(10000))) {
    ADD_FAILURE() << "Xvfb did not start";
    return;
  }
  QByteArray out;
  QElapsedTimer t;
  t.start();
  // Reads until a full line, until Xvfb ends, or until the scaled 20 s run out.
  while (!out.contains('\n') && t.elapsed() < Scaled(20000) && FProcess.state() == QProcess::Running) {
    FProcess.waitForReadyRead(100);
    out += FProcess.readAllStandardOutput();
  }
  if (!out.contains('\n')) {
    ADD_FAILURE() << "Xvfb gave no display number: " << FProcess.readAllStandardError().toStdString();
    return;
  }
  // "99\n" becomes ":99". On any failure FDisplay stays empty, which callers check with
  // Display().isEmpty().
  FDisplay = u':' + QString::fromLatin1(out.trimmed());
}

TXServer::~TXServer() {
  // A polite stop first, and a kill only if Xvfb has not ended within the scaled 10 s.
  FProcess.terminate();
  if (!FProcess.waitForFinished(Scaled(10000))) {
    FProcess.kill();
    FProcess.waitForFinished(Scaled(10000));
  }
}

// ---- the simulator ----

TSim::TSim(const QStringList &Args, const QString &Folder) {
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  if (!Folder.isEmpty()) FProcess.setWorkingDirectory(Folder);
  // Appends as output arrives, so nothing is lost while a test runs the event loop; the loop below
  // also reads directly before the first event loop runs.
  QObject::connect(&FProcess, &QProcess::readyRead, [this] { FOut += FProcess.readAll(); });
  FProcess.start(QStringLiteral(QUILLET_SIM_PROGRAM), Args);
  if (!FProcess.waitForStarted(Scaled(10000))) {
    ADD_FAILURE() << "quillet-sim did not start";
    return;
  }
  static const QRegularExpression re(u"Serving .* on (?:TCP )?(\\S+)"_s);
  QElapsedTimer t;
  t.start();
  while (Where.isEmpty() && t.elapsed() < Scaled(20000) && FProcess.state() == QProcess::Running) {
    FProcess.waitForReadyRead(100);
    FOut += FProcess.readAll();
    const auto m = re.match(QString::fromUtf8(FOut));
    if (m.hasMatch()) Where = m.captured(1);
  }
  EXPECT_FALSE(Where.isEmpty()) << "quillet-sim " << Args.join(u' ').toStdString() << ": " << FOut.toStdString();
}

TSim::~TSim() {
  FProcess.kill();
  FProcess.waitForFinished(Scaled(10000));
}

// Sends one console line and blocks until it is written.
void TSim::Console(const QString &Line) {
  FProcess.write((Line + u'\n').toUtf8());
  FProcess.waitForBytesWritten(Scaled(10000));
}

QByteArray TSim::Output() { return SaidUntilNow(FProcess, FOut); }

// ---- a driven program ----

namespace {
// A folder of its own for one start's hook, under the runtime folder or the temporary one,
// whichever keeps Socket's path within what a local socket holds (107 bytes on Linux).
std::unique_ptr<QTemporaryDir> HookFolder(const QString &Socket) {
  // One byte of sun_path is reserved for the terminating NUL.
  const qsizetype most = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
  for (const QString &base : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), u"/tmp"_s}) {
    if (base.isEmpty() || !QFileInfo(base).isDir()) continue;
    auto dir = std::make_unique<QTemporaryDir>(base + u"/quillet-hook-XXXXXX"_s);
    // The length is measured in encoded file-name bytes. A candidate that is too long is dropped,
    // and its temporary folder goes with it.
    if (dir->isValid() && QFile::encodeName(dir->filePath(Socket)).size() <= most) return dir;
  }
  return nullptr;
}
} // namespace

TDriven::TDriven(const QString &Program, const QStringList &Args, const TJourneyFolder &Folder, const TXServer &X,
                 const QString &Hook, const QString &Platform) {
  // Numbers each start in this process, as in "quillet-3", naming both its failure images and its
  // socket.
  static int started = 0;
  const QString name = QFileInfo(Program).fileName() + u'-' + QString::number(++started);
  FFailures = Folder.File(u"failed-"_s + name);
  // A Hook passed in is used as given, without the length check, so a journey can try a path that
  // cannot be served.
  QString socket = Hook;
  if (socket.isEmpty()) {
    FHookFolder = HookFolder(name + u".automation"_s);
    if (!FHookFolder) {
      ADD_FAILURE() << "no folder for the hook of " << Program.toStdString();
      return;
    }
    socket = FHookFolder->filePath(name + u".automation"_s);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"QUILLET_AUTOMATION"_s, socket);
  env.insert(u"DISPLAY"_s, X.Display());
  env.insert(u"QT_QPA_PLATFORM"_s, Platform);
  // the settings store, the per-user data and the recent lists stay in the journey's folder
  env.insert(u"KESTRANE_CONFIG_DIR"_s, Folder.File(u"config"_s));
  env.insert(u"XDG_CONFIG_HOME"_s, Folder.File(u"config"_s));
  env.insert(u"XDG_DATA_HOME"_s, Folder.File(u"data"_s));
  env.insert(u"XDG_CACHE_HOME"_s, Folder.File(u"cache"_s));
  env.remove(u"SESSION_MANAGER"_s);
  // its connects, commands and framing breaks in its log, for a journey that fails
  if (!env.contains(u"QT_LOGGING_RULES"_s))
    env.insert(u"QT_LOGGING_RULES"_s, u"quillet.link.connect.debug=true;quillet.link.command.debug=true;"
                                      u"quillet.link.packets.debug=true"_s);
  FProcess.setProcessEnvironment(env);
  FProcess.setWorkingDirectory(Folder.Path());
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  // read as it comes, so a talkative program never blocks on a full pipe
  QObject::connect(&FProcess, &QProcess::readyRead, [this] { FOut += FProcess.readAll(); });
  FProcess.start(Program, Args);
  if (!FProcess.waitForStarted(Scaled(10000))) {
    ADD_FAILURE() << Program.toStdString() << " did not start";
    return;
  }
  // under the sanitizers a start takes a few seconds; a program that says it cannot listen, or
  // has ended, will never serve it
  QElapsedTimer t;
  t.start();
  // Each attempt waits 100 ms; abort resets the socket before the next try. The loop stops early
  // once the program has ended or has printed that it cannot listen, which is what makes such a
  // start fail well before the time-out.
  while (!Connected() && t.elapsed() < Scaled(60000)) {
    FSocket.connectToServer(socket);
    if (FSocket.waitForConnected(100)) break;
    FSocket.abort();
    if (FProcess.state() == QProcess::NotRunning || Output().contains("automation: cannot listen")) break;
    Pause(100);
  }
  EXPECT_TRUE(Connected()) << Program.toStdString() << " did not serve its hook at " << socket.toStdString() << ": "
                           << Output().toStdString();
}

TDriven::~TDriven() {
  // what the user would have seen when the journey went wrong
  if (testing::Test::HasFailure() && Connected()) {
    for (const QJsonValue &w : Windows())
      if (const QString name = w["name"].toString(); !name.isEmpty())
        Call({{"cmd", "grab"}, {"target", name}, {"file", FFailures + u'-' + name + u".png"_s}});
    Call({{"cmd", "grab"}, {"file", FFailures + u"-active.png"_s}});
    ADD_FAILURE() << "messages: " << MessagesText().toStdString() << "\nthe end of its log:\n"
                  << Output().right(8000).toStdString();
  }
  FSocket.abort();
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished(Scaled(10000));
  }
}

QByteArray TDriven::Output() { return SaidUntilNow(FProcess, FOut); }

// Writes one compact JSON line and waits, up to a scaled 60 s, for a whole reply line. A lost
// connection or time-out returns ok false with a reason. A reply that is not a JSON object parses
// as an empty object, where "ok" reads false.
QJsonObject TDriven::Call(const QJsonObject &Request) {
  if (!Connected()) return {{"ok", false}, {"error", "the program is gone"}};
  FSocket.write(QJsonDocument(Request).toJson(QJsonDocument::Compact) + '\n');
  FSocket.flush();
  QElapsedTimer t;
  t.start();
  while (!FSocket.canReadLine()) {
    if (t.elapsed() > Scaled(60000) || FSocket.state() != QLocalSocket::ConnectedState)
      return {{"ok", false}, {"error", "no reply"}};
    FSocket.waitForReadyRead(50);
  }
  return QJsonDocument::fromJson(FSocket.readLine()).object();
}

// Turns a refused request into a test failure that shows the request, the error and the program's
// messages.
bool TDriven::Do(const QJsonObject &Request) {
  const QJsonObject reply = Call(Request);
  if (reply["ok"].toBool()) return true;
  ADD_FAILURE() << QJsonDocument(Request).toJson(QJsonDocument::Compact).toStdString() << ": "
                << reply["error"].toString().toStdString() << "\nmessages: " << MessagesText().toStdString();
  return false;
}

// Each message appears as "kind: text", joined by " | ". A failed call yields an empty string.
QString TDriven::MessagesText() {
  QStringList out;
  for (const QJsonValue &m : Call({{"cmd", "messages"}})["messages"].toArray())
    out << m["kind"].toString() + u": "_s + m["text"].toString();
  return out.join(u" | "_s);
}

bool TDriven::WaitFor(const std::function<bool()> &Done, int Ms) {
  QElapsedTimer t;
  t.start();
  const int limit = Scaled(Ms);
  while (true) {
    if (Done()) return true;
    // A last check after the limit counts a condition that became true during the final pause.
    if (t.elapsed() > limit) return Done();
    Pause(50);
  }
}

bool TDriven::WaitShown(const QString &Target, int Ms, bool Enabled) {
  return WaitFor(
      [&] {
        const QJsonObject r = Read(Target);
        // A failed read counts as not shown; with Enabled set, the target must also be enabled.
        return r["ok"].toBool() && r["visible"].toBool() && (!Enabled || r["enabled"].toBool());
      },
      Ms);
}

bool TDriven::WaitWindow(const QString &Name, bool Shown, int Ms) {
  return WaitFor(
      [&] {
        bool found = false;
        for (const QJsonValue &w : Windows())
          found = found || w["name"].toString() == Name;
        // With Shown false, this waits until no window has the name.
        return found == Shown;
      },
      Ms);
}

int TDriven::WaitExit(int Ms) {
  if (!FProcess.waitForFinished(Scaled(Ms))) return -1;
  FSocket.abort();
  // Returns -1 on time-out or a crash, the exit code otherwise.
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TDriven::Kill() {
  FSocket.abort();
  FProcess.kill();
  FProcess.waitForFinished(Scaled(10000));
}

bool Online(TDriven &T, const QString &Window, int Ms) {
  return T.WaitFor([&] { return T.Text(Window + QStringLiteral("/Title")).endsWith(QStringLiteral(" Connected")); }, Ms);
}

bool Shows(TDriven &T, const QString &Window, const QString &Text, int Ms) {
  return T.WaitFor([&] { return T.Text(Window + QStringLiteral("/Terminal")).contains(Text); }, Ms);
}

bool NextPage(TDriven &Q) {
  // The click acts on the program's next loop pass, and a page may take long to turn on a loaded
  // machine (a streaming instrument keeps the sanitizer build busy): another click before the page
  // has turned would pass a page over. A read the program did not answer shows no page turned.
  QJsonValue before;
  const auto page = [&Q, &before] {
    const QJsonObject r = Q.Call({{"cmd", "read"}, {"target", "Pages"}, {"property", "activePageIndex"}});
    // An unanswered read returns the earlier value, so it never counts as a turned page.
    return r["ok"].toBool() ? r.value(u"value"_s) : before;
  };
  if (!Q.WaitShown(u"Next"_s, 60000, true)) return false;
  before = page();
  // Waits until the index differs from the one read before the click.
  return Q.Click(u"Next"_s) && Q.WaitFor([&] { return page() != before; }, 60000);
}

testing::AssertionResult OnPageOf(TDriven &Q, const QString &Target) {
  // Turns at most 8 pages and stops when a turn fails. The check after the loop catches a target
  // shown by the last turn.
  for (int page = 0; page < 8; ++page) {
    if (Q.Read(Target)["visible"].toBool()) return testing::AssertionSuccess();
    if (!NextPage(Q)) break;
  }
  if (Q.Read(Target)["visible"].toBool()) return testing::AssertionSuccess();
  QStringList pages;
  for (const QJsonValue &c : Q.Call({{"cmd", "children"}})["children"].toArray())
    if (c["name"].toString().endsWith(u"_Page"_s)) pages << c["name"].toString();
  const auto state = [&Q](const QString &Button) {
    const QJsonObject r = Q.Read(Button);
    return Button + (r["visible"].toBool() ? u" shown"_s : u" hidden"_s) +
           (r["enabled"].toBool() ? u" enabled"_s : u" disabled"_s);
  };
  return testing::AssertionFailure()
         << Target.toStdString() << " not shown; the wizard's page "
         << Q.Call({{"cmd", "read"}, {"target", "Pages"}, {"property", "activePageIndex"}})["value"].toInt() << " ("
         << pages.join(u' ').toStdString() << "), " << state(u"Next"_s).toStdString() << ", "
         << state(u"Finish"_s).toStdString() << "; messages: " << Q.MessagesText().toStdString();
}

void Finish(TDriven &Q) {
  // Advances until Finish is enabled, at most 8 turns. A failed turn is fatal and returns from
  // Finish only.
  for (int page = 0; page < 8 && !Q.Read(u"Finish"_s)["enabled"].toBool(); ++page)
    ASSERT_TRUE(NextPage(Q)) << Q.MessagesText().toStdString();
  ASSERT_TRUE(Q.WaitShown(u"Finish"_s, 60000, true));
  Q.Click(u"Finish"_s);
}

void ConnectThroughWizard(TDriven &Q, const QString &Port, const QString &Type) {
  ASSERT_TRUE(Q.Trigger(u"Port_Connect"_s));
  ASSERT_TRUE(Q.WaitShown(u"Instrument_Lookup"_s, 60000));
  Q.Set(u"Instrument_Lookup"_s, Type);
  Q.Set(u"PortName_Lookup"_s, Port);
  Finish(Q);
  // The connection counts as made only once the Port_Connect action shows checked.
  ASSERT_TRUE(Q.WaitFor([&] { return Q.Read(u"Port_Connect"_s)["checked"].toBool(); }, 60000))
      << Q.MessagesText().toStdString();
}
