// The instrument over real peers: a socat pseudo-terminal pair and a loopback TCP server.
#include "LinkPeers.h"
#include "PortDevice.h"
#include "TcpPortDevice.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include "ksPackets.h"
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
enum class TTransport { Pty, Tcp };
const TTransport AllTransports[] = {TTransport::Pty, TTransport::Tcp};
const char *TransportName(TTransport t) { return t == TTransport::Pty ? "pty" : "tcp"; }

// One peer of either kind, and the settings that point an instrument at it.
class TPeerLink {
public:
  explicit TPeerLink(TTransport Kind) : FKind(Kind) {
    if (Kind == TTransport::Pty)
      FPty = std::make_unique<TSocatPty>();
    else
      FServer = std::make_unique<TTcpPeerServer>();
  }
  bool Ok() const { return FKind == TTransport::Tcp || FPty->Ok(); }
  void Point(TksInstrument &I) const {
    if (FKind == TTransport::Pty) {
      I.SetPortName(FPty->Ours());
    } else {
      I.SetPortName(QStringLiteral("TCP"));
      I.SetTCPHost(QStringLiteral("127.0.0.1"));
      I.SetTCPPort(FServer->Port());
    }
  }
  // The peer end of the current connection (TCP: waits for it).
  TFdPeer *Peer() {
    if (FKind == TTransport::Pty) return &FPty->Peer();
    FServer->WaitForConnections(1, 30000);
    return FServer->Peer();
  }
  // The far side goes away: socat dies, or the server closes the connection.
  void Drop() {
    if (FKind == TTransport::Pty)
      FPty->Kill();
    else
      FServer->CloseClient();
  }
  TTcpPeerServer *Server() { return FServer.get(); }
  // The name a port device opens.
  QString DeviceName() const {
    return FKind == TTransport::Pty ? FPty->Ours() : QStringLiteral("TCP://127.0.0.1:%1").arg(FServer->Port());
  }

private:
  TTransport FKind;
  std::unique_ptr<TSocatPty> FPty;
  std::unique_ptr<TTcpPeerServer> FServer;
};

std::unique_ptr<TksInstrument> Connected(TPeerLink &Link) {
  auto i = std::make_unique<TksInstrument>();
  Link.Point(*i);
  EXPECT_TRUE(i->Connect()) << i->LastError().toStdString();
  return i;
}

QByteArray AllBytes() {
  QByteArray b;
  for (int c = 0; c < 256; ++c)
    b += char(c);
  return b;
}
} // namespace

TEST(InstrumentLink, TwoUsersShareOneComponentThatClosesAfterTheLast) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    auto a = Connected(link);
    auto b = Connected(link);
    ASSERT_NE(a->Port(), nullptr);
    EXPECT_EQ(a->Port(), b->Port());
    EXPECT_EQ(PortRegistry()->Count(), 1);
    EXPECT_EQ(a->Port()->Tag(), 2);
    TFdPeer *peer = link.Peer();
    ASSERT_NE(peer, nullptr);
    if (t == TTransport::Tcp) {
      EXPECT_EQ(link.Server()->Connections(), 1);
    }

    QPointer<QObject> none;
    TksPortComponent *port = b->Port();
    a.reset(); // the first user leaves: the port stays open for the second
    ASSERT_EQ(PortRegistry()->Count(), 1);
    EXPECT_TRUE(port->Active());
    EXPECT_EQ(port->Tag(), 1);
    peer->Send("still here\r\n");
    EXPECT_TRUE(ProcessUntil([&] { return b->Received() >= 12; }, 30000));
    EXPECT_EQ(b->Lines(0, false, false).trimmed(), QByteArray("still here"));

    b.reset(); // the last user leaves: the component is closed and freed
    EXPECT_EQ(PortRegistry()->Count(), 0);
    if (t == TTransport::Tcp) {
      EXPECT_TRUE(ProcessUntil([&] { return peer->Eof(); }, 30000));
    }
  }
}

TEST(InstrumentLink, EveryByteValuePassesUnchangedBothWays) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    auto i = Connected(link);
    TFdPeer *peer = link.Peer();
    i->SetBinary(true);
    ASSERT_TRUE(peer->Send(AllBytes()));
    ASSERT_TRUE(ProcessUntil([&] { return i->Received() >= 256; }, 30000));
    QByteArray got;
    for (int k = 0; k < i->BufferCount(); ++k)
      got += char(i->Buffer(k));
    EXPECT_EQ(got, AllBytes());

    i->CharDelay = 0;
    EXPECT_TRUE(i->WriteData(AllBytes().remove(16, 1), true)); // 16 is the pause character
    ASSERT_TRUE(peer->WaitForSize(255, 30000));
    EXPECT_EQ(peer->Data(), AllBytes().remove(16, 1));
  }
}

// A receive handler that answers at once (a transfer receiver's ACK) writes while the sender's
// next bytes already wait on the line. They are delivered without waiting for further bytes: a
// sender that waits for this answer sends none.
TEST(InstrumentLink, BytesThatCameWhileAReceiveHandlerWroteAreDeliveredWithoutMore) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    // our end of the pty once more, opened before the device takes it, only to see bytes wait
    // on it; on loopback TCP they are there once the peer's write returned
    const int look = t == TTransport::Pty
                         ? ::open(link.DeviceName().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK)
                         : -1;
    std::unique_ptr<TPortDevice> port = MakeDefaultPortDevice(link.DeviceName());
    QString error;
    ASSERT_TRUE(port->Open(error)) << error.toStdString();
    TFdPeer *peer = link.Peer();
    ASSERT_NE(peer, nullptr);
    QByteArray got;
    bool answered = false;
    QObject::connect(port.get(), &TPortDevice::Received, [&](const QByteArray &Bytes) {
      got += Bytes;
      if (answered) return;
      answered = true;
      peer->Send("next");
      if (look >= 0) {
        pollfd p{look, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, Scaled(30000)), 1);
      }
      QString e;
      EXPECT_TRUE(port->Write("ack", e)) << e.toStdString();
    });
    ASSERT_TRUE(peer->Send("first"));
    EXPECT_TRUE(ProcessUntil([&] { return got == "firstnext"; }, 30000)) << got.constData();
    EXPECT_TRUE(peer->WaitForSize(3, 30000));
    EXPECT_EQ(peer->Data(), QByteArray("ack"));
    port.reset();
    if (look >= 0) ::close(look);
  }
}

TEST(InstrumentLink, CharacterLineAndPauseDelaysPaceRealBytes) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    auto i = Connected(link);
    TFdPeer *peer = link.Peer();

    // Times are taken at the peer, behind socat or the socket: a busy machine reads the byte
    // before a gap late, which shortens the gap, so half of it is allowed for that, and a peer
    // stalled through the whole gap reads both sides together: a gap not seen is sent again, up to
    // three times. Unpaced bytes arrive together every time.
    const double Half = 0.5;
    const auto paced = [&](const std::function<bool()> &Send, const QByteArray &Expected, int From, int To,
                           double Least) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        const qsizetype base = peer->Data().size();
        if (!Send() || !peer->WaitForSize(base + Expected.size(), 30000)) return false;
        EXPECT_EQ(peer->Data().mid(base, Expected.size()), Expected);
        if (peer->TimeOf(base + To) - peer->TimeOf(base + From) >= Least) return true;
      }
      return false;
    };
    // Unpaced the eight bytes arrive together; paced they span seven delays. A busy machine reads
    // the first byte late, so a quarter of the span is allowed for that.
    i->CharDelay = 20;
    EXPECT_TRUE(paced([&] { return i->WriteData("ABCDEFGH", true); }, "ABCDEFGH", 0, 7, 7 * 20 * 0.75));

    // A line: CR LF made from LF, then at least 200 ms before the next line.
    i->CharDelay = 0;
    EXPECT_TRUE(paced(
        [&] { return i->SendString(QStringLiteral("#1\n"), true) && i->SendString(QStringLiteral("#2\n"), true); },
        "#1\r\n#2\r\n", 3, 4, 200 * Half));

    // The pause character: a gap of at least PauseDelay.
    i->PauseDelay = 250;
    EXPECT_TRUE(paced(
        [&] {
          return i->WriteData(QByteArray("AB\x10"
                                         "CD"),
                              true);
        },
        "ABCD", 1, 2, 250 * Half));
  }
}

TEST(InstrumentLink, ATcpServerThatClosesIsReconnectedWhenAutoConnectSaysSo) {
  TDialogScope dialogs;
  TPeerLink link(TTransport::Tcp);
  auto i = Connected(link);
  i->SetAutoConnect(1);
  ASSERT_TRUE(link.Server()->WaitForConnections(1, 30000));
  link.Drop();
  EXPECT_TRUE(ProcessUntil([&] { return !i->Active(); }, 30000));
  EXPECT_TRUE(link.Server()->WaitForConnections(2, 30000));
  EXPECT_TRUE(ProcessUntil([&] { return i->Connected() && i->Active(); }, 30000));
  EXPECT_TRUE(dialogs->Shown.isEmpty()) << dialogs->Shown.join(u'|').toStdString();

  // Reconnected: data flows again.
  link.Peer()->Send("again\r\n");
  EXPECT_TRUE(
      ProcessUntil([&] { return i->LineCount() >= 1 && i->Lines(0, false, false).trimmed() == "again"; }, 30000));
}

TEST(InstrumentLink, ALostPeerIsReportedOnceWhenNotReconnecting) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TDialogScope dialogs;
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    auto i = Connected(link);
    TFdPeer *peer = link.Peer();
    peer->Send("before\r\n");
    ASSERT_TRUE(ProcessUntil([&] { return i->Received() >= 8; }, 30000));
    link.Drop();
    EXPECT_TRUE(ProcessUntil([&] { return !i->Active(); }, 30000));
    EXPECT_FALSE(i->Connected());
    ASSERT_EQ(dialogs->Shown.size(), 1);
    if (t == TTransport::Tcp)
      EXPECT_EQ(dialogs->Shown[0], QStringLiteral("TCP Server disconnected:\n\"%1\"").arg(i->LastError()));
    else
      EXPECT_TRUE(dialogs->Shown[0].contains(i->PortName())) << dialogs->Shown[0].toStdString();
    EXPECT_EQ(i->Lines(0, false, false).trimmed(), QByteArray("before"));
    EXPECT_FALSE(i->WriteData("x", false)); // nothing to write to: a failure
  }
}

TEST(InstrumentLink, APtyThatDisappearsMidStreamKeepsWhatCameInBufferAndFile) {
  TDialogScope dialogs;
  TTempDir dir;
  TPeerLink link(TTransport::Pty);
  ASSERT_TRUE(link.Ok());
  auto i = Connected(link);
  ASSERT_TRUE(i->RecordFile(dir.File("raw.txt")));
  QByteArray sent;
  for (int n = 0; n < 200; ++n)
    sent += QByteArray("line ") + QByteArray::number(n) + "\r\n";
  ASSERT_TRUE(link.Peer()->Send(sent));
  ASSERT_TRUE(ProcessUntil([&] { return i->Received() >= sent.size(); }, 30000));
  link.Peer()->Send("partial li"); // then the device goes
  ASSERT_TRUE(ProcessUntil([&] { return i->Received() >= sent.size() + 10; }, 30000));
  link.Drop();
  EXPECT_TRUE(ProcessUntil([&] { return !i->Active(); }, 30000));
  EXPECT_EQ(dialogs->Shown.size(), 1);
  EXPECT_EQ(i->LineCount(), 201);
  EXPECT_EQ(i->Lines(199, false, false), QByteArray("line 199"));
  const QByteArray file = ReadAll(dir.File("raw.txt"));
  EXPECT_TRUE((sent + "partial li").startsWith(file) && file.size() >= sent.size()) << file.size();
  i->SetRecording(false);
}

TEST(InstrumentLink, CloseAndLossReachEveryUserAndNeverAFreedOne) {
  for (TTransport t : AllTransports) {
    SCOPED_TRACE(TransportName(t));
    TDialogScope dialogs;
    TPeerLink link(t);
    ASSERT_TRUE(link.Ok());
    auto a = Connected(link);
    auto b = Connected(link);
    auto c = Connected(link);
    ASSERT_EQ(a->Port(), c->Port());
    b.reset(); // freed while the port lives on
    link.Drop();
    EXPECT_TRUE(ProcessUntil([&] { return !a->Active() && !c->Active(); }, 30000));
    EXPECT_EQ(dialogs->Shown.size(), 2); // once per instrument
  }
}

TEST(InstrumentLink, APtyTakesANonStandardRateBreakAndPurge) {
  TPeerLink link(TTransport::Pty);
  ASSERT_TRUE(link.Ok());
  TksInstrument i;
  link.Point(i);
  i.SetBaudRate(10400);
  ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
  auto *com = dynamic_cast<TksCOMPort *>(i.Port());
  ASSERT_NE(com, nullptr);
  EXPECT_EQ(com->BaudRate(), 10400u);
  com->SetBreak(true);
  com->SetBreak(false);
  EXPECT_TRUE(i.Flush());
  EXPECT_TRUE(com->Active());
  EXPECT_TRUE(i.WriteData("ok", false));
  EXPECT_TRUE(link.Peer()->WaitForSize(2, 30000));
}

namespace {
// A loopback listener whose accept queue is full once one connection waits in it: a further
// connect hangs until it times out, as with a host that does not answer.
class THangingServer {
public:
  THangingServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(FListen, 0);
    socklen_t n = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &n);
    FPort = ntohs(a.sin_port);
  }
  ~THangingServer() {
    for (int fd : {FAccepted, FFiller, FListen})
      if (fd >= 0) ::close(fd);
  }
  int Port() const { return FPort; }
  // Takes the instrument's connection, fills the queue, then drops the instrument.
  void DropAndHang() {
    FAccepted = ::accept(FListen, nullptr, nullptr);
    FFiller = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(FPort));
    ::connect(FFiller, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::close(FAccepted);
    FAccepted = -1;
  }

private:
  int FListen = -1, FAccepted = -1, FFiller = -1, FPort = 0;
};

// Tells whether Connect is running.
class TWatchedInstrument : public TksInstrument {
public:
  int Depth = 0;
  bool Connect() override {
    ++Depth;
    const bool r = TksInstrument::Connect();
    --Depth;
    return r;
  }
};
} // namespace

// A wizard may copy its settings back while a reconnect waits for the server (that wait handles
// user input): the reconnect ends safely and stays off.
TEST(InstrumentLink, SettingsChangedWhileAReconnectWaitsAreSafe) {
  const struct {
    const char *What;
    std::function<void(TksInstrument &)> Change;
  } cases[] = {
      {"another host", [](TksInstrument &i) { i.SetTCPHost(QStringLiteral("127.0.0.2")); }},
      {"reconnecting off", [](TksInstrument &i) { i.SetAutoConnect(0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TDialogScope dialogs;
    THangingServer server;
    TWatchedInstrument i;
    i.SetPortName(QStringLiteral("TCP"));
    i.SetTCPHost(QStringLiteral("127.0.0.1"));
    i.SetTCPPort(server.Port());
    ASSERT_TRUE(i.Connect());
    i.SetAutoConnect(1);
    server.DropAndHang();
    // the timer fires after 1 s and waits up to 5 s in Connect; the change comes inside that wait,
    // as soon as it is seen to have begun
    bool changedInside = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (i.Depth == 0) return;
      watch.stop();
      changedInside = true;
      c.Change(i);
    });
    watch.start(20);
    ProcessUntil([&] { return changedInside && i.Depth == 0; }, 60000);
    EXPECT_TRUE(changedInside);
    EXPECT_EQ(i.Depth, 0);
    EXPECT_FALSE(i.Active());
  }
}

// After the server dropped once and the link came back, a user's Disconnect stays a disconnect,
// and a download that has the line is not joined by a second connection.
TEST(InstrumentLink, ADisconnectOrADownloadHoldsTheReconnectOff) {
  for (bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "disconnect");
    TDialogScope dialogs;
    TTcpPeerServer server;
    TksInstrument i;
    i.SetPortName(QStringLiteral("TCP"));
    i.SetTCPHost(QStringLiteral("127.0.0.1"));
    i.SetTCPPort(server.Port());
    ASSERT_TRUE(i.Connect());
    i.SetAutoConnect(1);
    ASSERT_TRUE(server.WaitForConnections(1, 30000));
    server.CloseClient();
    ASSERT_TRUE(server.WaitForConnections(2, 30000));
    ASSERT_TRUE(ProcessUntil([&] { return i.Active() && i.Connected(); }, 30000));
    if (download)
      ASSERT_TRUE(i.LendPort());
    else
      i.Disconnect();
    ProcessFor(2500);
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_FALSE(i.Connected());
    if (download) {
      i.TakeBackPort(); // the download is over: the port is open again
      EXPECT_TRUE(i.Connected());
      EXPECT_TRUE(server.WaitForConnections(3, 30000));
    }
  }
}

// A port number past 65535 is no port: the device and the instrument refuse it naming the text,
// and never reach the port it would be cut to in 16 bits (a listener waits there).
TEST(InstrumentLink, APortPast65535IsRefusedNeverCutToAnother) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  for (const int typed : {server.serverPort() + 65536, server.serverPort() + 131072}) {
    const QString text = QStringLiteral("tcp://127.0.0.1:%1").arg(typed);
    SCOPED_TRACE(text.toStdString());
    QString host;
    quint16 port = 1;
    EXPECT_FALSE(SplitTcpAddress(text, host, port));
    EXPECT_EQ(port, 0);
    TTcpPortDevice device(text);
    QString error;
    EXPECT_FALSE(device.Open(error));
    EXPECT_TRUE(error.contains(text)) << error.toStdString();
    TksInstrument i;
    i.SetPortURL(text);
    EXPECT_FALSE(i.Connect());
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
  }
}

// A port is decimal digits to the address parser and the TCP device alike: "x", "$" or "0x" before
// hexadecimal digits, a sign or a blank inside is no port to either, and the listener at the port
// the hexadecimal names hears nothing from the instrument or a packet input. Leading zeros and
// blanks around the digits are the same port to both.
TEST(InstrumentLink, APortIsDecimalDigitsToTheParserAndTheDeviceAlike) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const int real = server.serverPort();
  const QString hex = QString::number(real, 16).toUpper(), digits = QString::number(real);
  const struct {
    QString Port;
    bool Taken;
  } cases[] = {{QStringLiteral("x") + hex, false},  {QStringLiteral("$") + hex, false},
               {QStringLiteral("0x") + hex, false}, {QStringLiteral("+") + digits, false},
               {digits.left(2) + QStringLiteral(" ") + digits.mid(2), false},
               {QStringLiteral("00") + digits, true}, {QStringLiteral(" ") + digits + QStringLiteral(" "), true}};
  for (const auto &c : cases) {
    const QString text = QStringLiteral("tcp://127.0.0.1:") + c.Port;
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ParseTCPAddress(text, 0).Port, c.Taken ? real : 0);
    QString host;
    quint16 port = 1;
    EXPECT_EQ(SplitTcpAddress(text, host, port), c.Taken);
    EXPECT_EQ(port, c.Taken ? real : 0);
    if (c.Taken) continue;
    TksInstrument i;
    i.SetPortURL(text);
    EXPECT_FALSE(i.Connect());
    TksPortPacket packet;
    packet.SetURL(text);
    try {
      packet.Connect();
    } catch (const Exception &) {
    }
    // a connection made is in the listener's queue by the time Connect returns
    EXPECT_FALSE(server.waitForNewConnection(0));
    while (server.hasPendingConnections())
      delete server.nextPendingConnection();
    packet.Disconnect();
  }
}

// An IPv6 literal host is written in brackets and reached.
TEST(InstrumentLink, AnIPv6HostInBrackets) {
  const struct {
    const char *Text;
    int DefaultPort;
    const char *Host;
    int Port;
  } cases[] = {
      {"[::1]:4001", 0, "::1", 4001},   {"tcp://[fe80::1]:80", 0, "fe80::1", 80}, {"[::1]", 7, "::1", 7},
      {"::1", 7, "::1", 7},             {"logger.local:4001", 0, "logger.local", 4001},
      {"10.0.0.2", 5, "10.0.0.2", 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const TTCPPortDetails d = ParseTCPAddress(QString::fromLatin1(c.Text), c.DefaultPort);
    EXPECT_EQ(d.Host, QString::fromLatin1(c.Host));
    EXPECT_EQ(d.Port, c.Port);
    EXPECT_EQ(ExtractHostName(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Host));
    const TTCPPortDetails again = ParseTCPAddress(FormatTCPAddress(QStringLiteral("TCP"), d.Host, d.Port), 0);
    EXPECT_EQ(again.Host, d.Host);
    EXPECT_EQ(again.Port, d.Port);
  }
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "no IPv6 loopback here";
  TksInstrument i;
  i.SetPortName(QStringLiteral("TCP"));
  i.SetTCPHost(QStringLiteral("[::1]"));
  i.SetTCPPort(server.serverPort());
  EXPECT_EQ(i.TCPHost(), QStringLiteral("::1"));
  ASSERT_TRUE(i.Connect()) << i.LastError().toStdString();
  EXPECT_TRUE(ProcessUntil([&] { return server.hasPendingConnections(); }, 30000));
}
