// Each program started from a station's script on a device server busy with another client: the
// server takes the connection and at once drops it, while the program's splash is still up. The
// loss is said, the message outlasts the splash, and the program goes on and ends cleanly.
#include "JourneySupport.h"
#include "TestSupport.h"
#include <QJsonArray>
#include <QJsonObject>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <ostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Accepts every connection on a loopback port and closes it at once, on a thread of its own so the
// close never waits for the driver.
class TBusyServer {
public:
  TBusyServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&a), size) != 0 || ::listen(FListen, 16) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &size) != 0)
      return;
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] {
      for (int c; (c = ::accept(FListen, nullptr, nullptr)) >= 0;) {
        ::close(c);
        ++FAccepted;
      }
    });
  }
  ~TBusyServer() {
    ::shutdown(FListen, SHUT_RDWR); // wakes the accept
    if (FThread.joinable()) FThread.join();
    if (FListen >= 0) ::close(FListen);
  }
  int Port() const { return FPort; }
  int Accepted() const { return FAccepted; }

private:
  int FListen = -1, FPort = 0;
  std::atomic<int> FAccepted{0};
  std::thread FThread;
};

bool MessageBoxShown(TDriven &P) {
  for (const QJsonValue &w : P.Windows())
    if (w["class"].toString() == u"QMessageBox"_s) return true;
  return false;
}

struct TStart {
  const char *Name;
  QString (*Program)();
  const char *MainWindow;
  const char *Platform;
};

void PrintTo(const TStart &S, std::ostream *Os) { *Os << S.Name; }

class StartupLinkLost : public testing::TestWithParam<TStart> {};
} // namespace

TEST_P(StartupLinkLost, TheLossIsSaidAndTheProgramGoesOn) {
  const TStart &s = GetParam();
  TJourneyFolder folder(u"startup_link_lost_"_s + QLatin1String(s.Name));
  TXServer x;
  TBusyServer server;
  ASSERT_FALSE(x.Display().isEmpty());
  ASSERT_NE(server.Port(), 0);
  const QString main = QLatin1String(s.MainWindow);
  int wentUnderMessage = 0;
  constexpr int Starts = 20;
  for (int start = 1; start <= Starts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TDriven p(s.Program(), {u"--Port=tcp://127.0.0.1:"_s + QString::number(server.Port()), u"/AutoConnect"_s}, folder,
              x, {}, QLatin1String(s.Platform));
    ASSERT_TRUE(p.Connected());
    // said as a lost server, or as a connection refused when the close came while it connected
    ASSERT_TRUE(p.WaitFor([&] { return p.MessagesText().contains(u"The remote host closed the connection"_s); }, 60000))
        << p.MessagesText().toStdString();
    // the splash closes itself two seconds after the main window is first active, also under the
    // open message (the case that freed it twice)
    if (p.Read(u"dlgSplash"_s)["ok"].toBool() && p.WaitFor([&] { return !p.Read(u"dlgSplash"_s)["ok"].toBool(); }, 6000))
      ++wentUnderMessage;
    ASSERT_TRUE(MessageBoxShown(p)) << p.Output().toStdString();
    ASSERT_TRUE(p.ClickText(u"OK"_s));
    ASSERT_TRUE(p.WaitFor([&] { return !MessageBoxShown(p); }, 30000)) << p.MessagesText().toStdString();
    EXPECT_TRUE(p.WaitShown(main, 30000));
    p.Answer(u"message"_s, u"No"_s); // whatever the close asks
    ASSERT_TRUE(p.Close(main));
    ASSERT_EQ(p.WaitExit(60000), 0) << p.Output().toStdString();
  }
  EXPECT_GE(server.Accepted(), Starts);
  EXPECT_GT(wentUnderMessage, 0) << "no start had its splash go while the message was open";
}

INSTANTIATE_TEST_SUITE_P(Programs, StartupLinkLost,
                         testing::Values(TStart{"Quillet", QuilletProgram, "frmQuilletMain", "xcb"},
                                         TStart{"Terminal", TerminalProgram, "frmTerminalMain", "xcb"},
                                         TStart{"QuilletOffscreen", QuilletProgram, "frmQuilletMain", "offscreen"},
                                         TStart{"TerminalOffscreen", TerminalProgram, "frmTerminalMain", "offscreen"}),
                         [](const testing::TestParamInfo<TStart> &i) { return std::string(i.param.Name); });
