// The download engine against quillet-sim over its pseudo-terminal and over loopback TCP, with the
// real senders behind it (lrzsz's sx, sb and sz, C-Kermit): byte-exact files for every protocol,
// batches, a noisy line and a dropped one.
#include "SimProtocols.h"
#include "TestSupport.h"
#include "XYModemReceiver.h"
#include "ksDownload.h"
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

bool Have(const char *Program) { return !QStandardPaths::findExecutable(QString::fromLatin1(Program)).isEmpty(); }

QByteArray RandomBytes(qsizetype Size, uint32_t Seed) {
  QRandomGenerator g(Seed);
  QByteArray b(Size, Qt::Uninitialized);
  for (char &c : b)
    c = char(g.bounded(256));
  return b;
}

QByteArray AllByteValues() {
  QByteArray b;
  for (int i = 0; i < 256; ++i)
    b += char(i);
  return b;
}

// quillet-sim with the Logger profile; its download command starts Script with the file asked
// for, and with the path of its own pseudo-terminal when the script asks for one ("$2").
class TSim {
public:
  TSim(bool Tcp, const QString &Script, const QStringList &Extra = {})
      : TSim(Tcp, QStringList{u"--profile"_s, u"Logger"_s, u"--download"_s,
                              u"sh "_s + Script + u" %ARGS%"_s +
                                  (ReadAll(Script).contains("$2") ? u" %PTY%"_s : QString())} +
                      Extra) {}
  // quillet-sim with these options only (e.g. a maker's protocol instead of a sender)
  TSim(bool Tcp, const QStringList &Args) {
    FProcess.setProgram(QStringLiteral(QUILLET_SIM_PROGRAM));
    FProcess.setArguments((Tcp ? QStringList{u"--tcp"_s, u"0"_s} : QStringList{u"--pty"_s}) + Args);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start();
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < Scaled(30000)) {
      FProcess.waitForReadyRead(100);
      out += FProcess.readAllStandardOutput();
      const qsizetype at = out.indexOf("Serving ");
      const qsizetype nl = at < 0 ? -1 : out.indexOf('\n', at);
      if (nl < 0) continue;
      const qsizetype on = out.indexOf(" on ", at);
      const QString where = QString::fromLocal8Bit(out.mid(on + 4, nl - on - 4)).trimmed();
      Port = Tcp ? u"TCP://"_s + where.mid(4) : where + u":115200,N,8,1"_s;
      break;
    }
    EXPECT_FALSE(Port.isEmpty()) << "quillet-sim did not start: " << out.toStdString();
  }
  ~TSim() {
    if (testing::Test::HasFailure())
      std::cerr << "quillet-sim said:\n" << (FSaid + FProcess.readAllStandardOutput()).toStdString();
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(Scaled(10000))) {
      FProcess.kill();
      FProcess.waitForFinished(Scaled(10000));
    }
  }
  QString Port;

  // The command lines the instrument took, as it took them (its "log").
  QStringList Commands() {
    FProcess.write("log\n");
    QElapsedTimer t;
    t.start();
    qsizetype from = FSaid.size(), end = -1;
    while ((end = FSaid.indexOf("log end\n", from)) < 0 && t.elapsed() < Scaled(10000)) {
      FProcess.waitForReadyRead(100);
      FSaid += FProcess.readAllStandardOutput();
    }
    QStringList lines;
    for (const QByteArray &line : FSaid.mid(from, end < 0 ? -1 : end - from).split('\n')) {
      const qsizetype at = line.indexOf(" ms  ");
      if (at >= 0) lines << QString::fromLatin1(line.mid(at + 5));
    }
    return lines;
  }

private:
  QProcess FProcess;
  QByteArray FSaid; // what it printed, read so far
};

struct TResult {
  bool Ok = false;
  QString Error;
  QStringList Reported, Log;
  QStringList Status; // the texts of the status window, as it was refreshed
};

// LineDelay: the pause before each item, in which the sender of the last one ends. TimeOut, the
// engine's own limit in seconds, runs on the suite's clock (slowed by its time factor); a transfer
// meant to succeed gets one far above its normal time.
TResult Download(const QString &Port, const QString &Protocol, const QString &Spec, const QString &Folder,
                 int TimeOut = 60, int LineDelay = 1000, const std::function<void(TksDownload &)> &Setup = {}) {
  TDialogScope dialogs;
  TResult r;
  TksDownload d;
  d.SetPort(Port);
  d.SetProtocol(Protocol);
  d.SetDownload_Command(u"#027 %FILENAME%"_s);
  d.SetFilePath(Folder);
  d.SetFileName(Spec);
  d.SetTimeOut(TimeOut);
  d.SetLineDelay(LineDelay);
  d.SettleMs = 0;
  d.OnLog =
      TOnDownloadEvent::Bind(&r, [&r](TObject *, const QString &A, const QString &D) { r.Log << A + u": "_s + D; });
  d.OnDownloadFile =
      TOnDownloadFile::Bind(&r, [&r](TObject *, const QString &Name, int, int, int) { r.Reported << Name; });
  if (Setup) Setup(d);
  try {
    r.Ok = d.Execute();
  } catch (const Exception &e) {
    r.Error = e.Message();
  }
  r.Status = dialogs->WaitBoxTexts;
  return r;
}

// The sender of each protocol, as a script run with the sender's line and the file asked for.
struct TProtocol {
  const char *Name;
  const char *Sender;  // "$FILES" stands for the files to send
  int Block;           // one block's data
  bool Padded;         // XMODEM: no size on the wire, the last block padded with SUB
  int SettleMs = 1000; // for the sender of the last item to end
};

const TProtocol Protocols[] = {
    {"Xmodem", "exec sx -q $FILES", 128, true},
    {"XmodemCRC", "exec sx -q $FILES", 128, true},
    {"Xmodem1K", "exec sx -qk $FILES", 1024, true},
    {"Ymodem", "exec sb -q $FILES", 128, false},
    {"YmodemG", "exec sb -qk $FILES", 1024, false},
    {"Zmodem", "exec sz -q $FILES", 1024, false},
    {"Kermit",
     "exec kermit -Y -H -q -l \"$2\" -i -C \"set send timeout 1, set file names literal, msend $FILES, exit\" "
     "</dev/null >/dev/null",
     94, false},
};

QString SenderOf(const QString &Program) {
  for (const TProtocol &p : Protocols)
    if (Program == QLatin1String(p.Name)) return QString::fromLatin1(p.Sender);
  return {};
}

// A script in Dir that sends, from Dir, the file asked for (Files empty) or the files given.
QString WriteSender(const QString &Dir, const QString &Sender, const QStringList &Files = {}) {
  const QString script = Dir + u"/send.sh"_s;
  QString text = Sender;
  text.replace(u"$FILES"_s, Files.isEmpty() ? u"\"$1\""_s : Files.join(u' '));
  WriteAll(script, ("cd \"$(dirname \"$0\")\"\n" + text + "\n").toUtf8());
  return script;
}

bool HaveSenders() { return Have("sx") && Have("sb") && Have("sz") && Have("kermit"); }

void ExpectFile(const QString &Got, const QByteArray &Sent, bool Padded, const QString &What, int Block = 128) {
  const QByteArray got = ReadAll(Got);
  if (!Padded) {
    EXPECT_TRUE(got == Sent) << What.toStdString() << ": " << got.size() << " bytes, sent " << Sent.size();
    return;
  }
  const qsizetype padded = (Sent.size() + Block - 1) / Block * Block;
  EXPECT_TRUE(got.size() == padded && got.startsWith(Sent) &&
              got.mid(Sent.size()) == QByteArray(padded - Sent.size(), 0x1A))
      << What.toStdString() << ": " << got.size() << " bytes, sent " << Sent.size();
}

struct TCase {
  bool Tcp;
  int Protocol;
};

class DownloadPeers : public testing::TestWithParam<TCase> {};

} // namespace

// Every protocol, one run of five items, each asked for by name: empty, one byte, one block,
// 1 MB of random bytes, all 256 byte values.
TEST_P(DownloadPeers, EveryFileByteExact) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  const TProtocol &p = Protocols[GetParam().Protocol];
  TTempDir src, dst;
  const QList<std::pair<QString, QByteArray>> files = {{u"empty.bin"_s, {}},
                                                       {u"one.bin"_s, "x"},
                                                       {u"block.bin"_s, RandomBytes(p.Block, 2)},
                                                       {u"mega.bin"_s, RandomBytes(1 << 20, 3)},
                                                       {u"bytes.bin"_s, AllByteValues()}};
  QStringList spec;
  for (const auto &[name, data] : files) {
    WriteAll(src.File(name), data);
    spec << name;
  }
  const QString script = WriteSender(src.Path(), QString::fromLatin1(p.Sender));
  TSim sim(GetParam().Tcp, script);
  const TResult r = Download(sim.Port, QString::fromLatin1(p.Name), spec.join(u';'), dst.Path(), 60, p.SettleMs);
  ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
  QStringList expected;
  for (const auto &[name, data] : files) {
    // an empty file over XMODEM is no file at all: sx sends EOT at once
    if (p.Padded && data.isEmpty() && !QFile::exists(dst.File(name))) continue;
    expected << dst.File(name);
    ExpectFile(dst.File(name), data, p.Padded, name);
    EXPECT_FALSE(QFile::exists(dst.File(name + u".part"_s))) << name.toStdString();
  }
  EXPECT_EQ(r.Reported, expected);
}

namespace {
std::vector<TCase> AllCases() {
  std::vector<TCase> v;
  for (bool tcp : {false, true})
    for (int i = 0; i < int(std::size(Protocols)); ++i)
      v.push_back({tcp, i});
  return v;
}
std::string CaseName(const testing::TestParamInfo<TCase> &I) {
  return std::string(I.param.Tcp ? "Tcp_" : "Pty_") + Protocols[I.param.Protocol].Name;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(All, DownloadPeers, testing::ValuesIn(AllCases()), CaseName);

// XMODEM carries no size and pads its last block: where the file list gave the size (the item's
// "|size"), the saved file is that size. Blocks that end before the listed size, or data beyond
// it, are a failed download and leave no ".bin".
// Where the list gives a file's size, the file saved is that size: XMODEM's padding is no data,
// and a file that ends short of it, by any protocol, fails and is not saved.
TEST(DownloadListedSize, EndsTheFileOrFailsIt) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QByteArray data = RandomBytes(3000, 81);
  WriteAll(src.File(u"a.bin"_s), data);
  const struct {
    const char *Protocol;
    qsizetype Listed;
    bool Ok;
  } cases[] = {{"Xmodem", 3000, true},  {"Xmodem1K", 3000, true}, {"Xmodem", 3100, false}, {"Xmodem1K", 2900, false},
               {"YmodemG", 3000, true}, {"YmodemG", 3100, false}, {"Kermit", 3100, false}, {"Zmodem", 3100, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(QString(u"%1, listed %2 bytes"_s).arg(QLatin1String(c.Protocol)).arg(c.Listed).toStdString());
    TSim sim(false, WriteSender(src.Path(), SenderOf(QString::fromLatin1(c.Protocol))));
    TTempDir dst;
    const TResult r =
        Download(sim.Port, QString::fromLatin1(c.Protocol), u"a.bin|"_s + QString::number(c.Listed), dst.Path());
    EXPECT_EQ(r.Ok, c.Ok) << r.Error.toStdString();
    if (c.Ok)
      EXPECT_TRUE(ReadAll(dst.File(u"a.bin"_s)) == data) << ReadAll(dst.File(u"a.bin"_s)).size() << " bytes";
    else
      EXPECT_FALSE(QFile::exists(dst.File(u"a.bin"_s)));
  }
}

// A batch in one item: each file its own, under the name its sender gave; the file the item
// names (its sender names it so, in any case) takes the item's name.
TEST(DownloadBatches, EachFileItsOwn) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  for (bool tcp : {false, true})
    for (const char *protocol : {"Ymodem", "YmodemG", "Zmodem", "Kermit"}) {
      SCOPED_TRACE(std::string(protocol) + (tcp ? " over TCP" : " over a pty"));
      TTempDir src, dst;
      const QByteArray a = RandomBytes(3000, 7), b = AllByteValues(), c = "third";
      WriteAll(src.File(u"file0001.bin"_s), a);
      WriteAll(src.File(u"b.bin"_s), b);
      WriteAll(src.File(u"c.bin"_s), c);
      TSim sim(tcp, WriteSender(src.Path(), SenderOf(QString::fromLatin1(protocol)),
                                {u"file0001.bin"_s, u"b.bin"_s, u"c.bin"_s}));
      const TResult r = Download(sim.Port, QString::fromLatin1(protocol), u"FILE0001.bin"_s, dst.Path());
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      EXPECT_EQ(ReadAll(dst.File(u"FILE0001.bin"_s)), a);
      EXPECT_EQ(ReadAll(dst.File(u"b.bin"_s)), b);
      EXPECT_EQ(ReadAll(dst.File(u"c.bin"_s)), c);
      EXPECT_EQ(r.Reported, (QStringList{dst.File(u"FILE0001.bin"_s), dst.File(u"b.bin"_s), dst.File(u"c.bin"_s)}));
    }
}

// A noisy line: a byte in N flipped between the sender and the engine; the protocols recover.
void NoisyLine(bool tcp) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  const std::pair<const char *, int> cases[] = {
      {"Zmodem", 20000}, {"Zmodem", 2000}, {"Ymodem", 20000}, {"XmodemCRC", 20000}, {"Kermit", 20000}};
  for (const auto &[protocol, rate] : cases) {
    SCOPED_TRACE(QString(u"%1, 1 in %2%3"_s)
                     .arg(QLatin1String(protocol))
                     .arg(rate)
                     .arg(tcp ? u" over TCP"_s : QString())
                     .toStdString());
    TTempDir src, dst;
    const QByteArray data = RandomBytes(128 * 1024, uint32_t(rate));
    WriteAll(src.File(u"noisy.bin"_s), data);
    TSim sim(tcp, WriteSender(src.Path(), SenderOf(QString::fromLatin1(protocol))),
             {u"--corrupt"_s, QString::number(rate), u"--seed"_s, u"7"_s});
    const TResult r = Download(sim.Port, QString::fromLatin1(protocol), u"noisy.bin"_s, dst.Path(), 60);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    EXPECT_TRUE(ReadAll(dst.File(u"noisy.bin"_s)) == data);
  }
}

// A slow, noisy line: the status window, refreshed once a second, shows the blocks taken growing
// and the errors the receiver answered, for each kind of receiver. The window takes a moment to
// draw, and data that comes meanwhile is no silence.
TEST(DownloadStatus, ShowsTheBlocksAndErrorsOfANoisyLine) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  static const QRegularExpression counts(u"Blocks: (\\d+)   Errors: (\\d+)   Files complete: 0"_s);
  for (const char *protocol : {"Zmodem", "Kermit", "Ymodem"}) {
    SCOPED_TRACE(protocol);
    TTempDir src, dst;
    const QByteArray data = RandomBytes(16 * 1024, 3);
    WriteAll(src.File(u"slow.bin"_s), data);
    // 3,840 bytes a second: several refreshes before the file is in
    TSim sim(false, WriteSender(src.Path(), SenderOf(QString::fromLatin1(protocol))),
             {u"--corrupt"_s, u"2000"_s, u"--seed"_s, u"7"_s, u"--baud"_s, u"38400"_s});
    const TResult r = Download(sim.Port, QString::fromLatin1(protocol), u"slow.bin"_s, dst.Path(), 60, 1000, [](TksDownload &) {
      static_cast<TScriptedDialogs &>(Dialogs()).OnWaitBoxText = [](const QString &) {
        QElapsedTimer drawing;
        drawing.start();
        while (drawing.elapsed() < 250)
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      };
    });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    EXPECT_TRUE(ReadAll(dst.File(u"slow.bin"_s)) == data);
    QList<int> blocks, errors;
    for (const QString &text : r.Status)
      if (const QRegularExpressionMatch m = counts.match(text); m.hasMatch())
        blocks << m.captured(1).toInt(), errors << m.captured(2).toInt();
    ASSERT_GE(blocks.size(), 2) << r.Status.join(u"\n---\n"_s).toStdString();
    EXPECT_GT(blocks.last(), blocks.first());
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    EXPECT_GT(errors.last(), 0) << r.Status.join(u"\n---\n"_s).toStdString();
  }
}

TEST(DownloadNoisyLine, StillByteExactOverAPty) { NoisyLine(false); }
TEST(DownloadNoisyLine, StillByteExactOverTcp) { NoisyLine(true); }

// A line too bad to use, and one that drops: the item fails with its message, no file gets its
// final name, and what came stays in the ".part" file.
TEST(DownloadBadLine, FailsWithItsMessageAndNoFile) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  struct TBad {
    const char *Protocol;
    QStringList Sim;
    const char *Message;
  };
  const TBad cases[] = {
      // the sender gives up first, or our receiver does
      {"Zmodem", {u"--corrupt"_s, u"4"_s}, "Download Failed: BAD DATA|Instrument timed-out during download"},
      {"XmodemCRC", {u"--corrupt"_s, u"4"_s}, "Download Failed: BAD DATA|Instrument timed-out during download"},
      {"Zmodem", {u"--cut-after"_s, u"60000"_s}, "Download Failed: the line to "},
      {"Ymodem", {u"--cut-after"_s, u"60000"_s}, "Download Failed: the line to "},
  };
  for (const TBad &c : cases) {
    SCOPED_TRACE(QString(u"%1 %2"_s).arg(QLatin1String(c.Protocol), c.Sim.join(u' ')).toStdString());
    TTempDir src, dst;
    WriteAll(src.File(u"bad.bin"_s), RandomBytes(200 * 1024, 5));
    TSim sim(false, WriteSender(src.Path(), SenderOf(QString::fromLatin1(c.Protocol))), c.Sim);
    const TResult r = Download(sim.Port, QString::fromLatin1(c.Protocol), u"bad.bin"_s, dst.Path(), 8);
    EXPECT_FALSE(r.Ok);
    const QStringList messages = QString::fromLatin1(c.Message).split(u'|');
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return r.Error.startsWith(m); }))
        << r.Error.toStdString();
    EXPECT_FALSE(QFile::exists(dst.File(u"bad.bin"_s)));
    EXPECT_TRUE(r.Reported.isEmpty());
  }
}

// A file here of the asked name is no proof of the instrument's, even of the listed size: the
// instrument's is kept beside it under a new name, and one that turns out to hold the same bytes
// is dropped; a name the sender gives with its folders is kept to its last part.
TEST(DownloadTargets, SameFileSkippedOthersKept) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QByteArray fresh = RandomBytes(5000, 11);
  WriteAll(src.File(u"a.bin"_s), fresh);
  WriteAll(src.File(u"sub/b.bin"_s), "bee");
  const QString script = WriteSender(src.Path(), u"exec sz -q --full-path a.bin \"$PWD/sub/b.bin\""_s);
  TSim sim(true, script);
  // the same name and size, other bytes: downloaded beside the old file, which stays as it was
  for (const QString &item : {u"a.bin|5000"_s, u"a.bin"_s}) {
    SCOPED_TRACE(item.toStdString());
    TTempDir dst;
    WriteAll(dst.File(u"a.bin"_s), QByteArray(5000, 'o'));
    TResult r = Download(sim.Port, u"Zmodem"_s, item, dst.Path());
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    EXPECT_EQ(ReadAll(dst.File(u"a.bin"_s)), QByteArray(5000, 'o'));
    EXPECT_EQ(ReadAll(dst.File(u"a_1.bin"_s)), fresh);
    EXPECT_EQ(ReadAll(dst.File(u"b.bin"_s)), "bee");
    EXPECT_EQ(r.Reported, (QStringList{dst.File(u"a_1.bin"_s), dst.File(u"b.bin"_s)}));
    // again: both already here with these bytes, so nothing new
    r = Download(sim.Port, u"Zmodem"_s, item, dst.Path());
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(r.Reported.isEmpty());
    EXPECT_EQ(QDir(dst.Path()).entryList(QDir::Files).size(), 3);
  }
}

// Cancel in the status box ends the item as cancelled by the user; the partial file stays ".part".
TEST(DownloadCancel, EndsAsCancelledByUser) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src, dst;
  WriteAll(src.File(u"big.bin"_s), RandomBytes(8 << 20, 13));
  TSim sim(false, WriteSender(src.Path(), SenderOf(u"Zmodem"_s)));
  // Cancel once the file has begun: a fixed delay lets an idle machine finish the file first.
  QTimer poll;
  poll.setInterval(2);
  const TResult r = Download(sim.Port, u"Zmodem"_s, u"big.bin"_s, dst.Path(), 60, 0, [&](TksDownload &D) {
    QObject::connect(&poll, &QTimer::timeout, [&D, &poll, part = dst.File(u"big.bin.part"_s)] {
      if (!QFile::exists(part)) return;
      poll.stop();
      D.Cancel();
    });
    poll.start();
  });
  poll.stop();
  EXPECT_TRUE(r.Error.startsWith(u"Download Failed: CANCELLED BY USER"_s)) << r.Error.toStdString();
  EXPECT_FALSE(QFile::exists(dst.File(u"big.bin"_s)));
  EXPECT_TRUE(QFile::exists(dst.File(u"big.bin.part"_s)));
}

// No Debian sender streams XMODEM-1K-G: a small one in Python stands in, behind the simulator.
TEST(DownloadXmodem1KG, FromTheSimulator) {
  if (Have("python3") == false) GTEST_SKIP() << "python3 not installed";
  TTempDir src, dst;
  WriteAll(src.File(u"xg.py"_s), R"(import binascii, os, sys
data = open(sys.argv[1], 'rb').read()
while os.read(0, 1) != b'G':
    pass
for n, i in enumerate(range(0, len(data), 1024), 1):
    b = data[i:i + 1024].ljust(1024, b'\x1a')
    os.write(1, bytes([2, n & 255, 255 - (n & 255)]) + b + binascii.crc_hqx(b, 0).to_bytes(2, 'big'))
os.write(1, b'\x04')
while os.read(0, 1) != b'\x06':
    pass
)");
  const QList<std::pair<QString, QByteArray>> files = {
      {u"one.bin"_s, "x"}, {u"block.bin"_s, RandomBytes(1024, 17)}, {u"bytes.bin"_s, AllByteValues()}};
  for (const auto &[name, data] : files)
    WriteAll(src.File(name), data);
  TSim sim(false, WriteSender(src.Path(), u"exec python3 xg.py $FILES"_s));
  const TResult r = Download(sim.Port, u"Xmodem1KG"_s, u"one.bin;block.bin;bytes.bin"_s, dst.Path());
  ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
  for (const auto &[name, data] : files)
    ExpectFile(dst.File(name), data, true, name, 1024);
}

// The ASCII capture and the maker's own protocols through the engine: an ASCII sender behind the
// simulator ends its file with SUB; the simulator itself speaks Binary, Kmodem (three files) and
// QHTJWC (an ETX among the data). Their line faults are tested on the protocols themselves.
TEST(DownloadOwnProtocols, ByteExactFromTheSimulator) {
  QByteArray text = "Depth\tTemp\r\n12.5\t8.25\r\n";
  for (int i = 0; i < 256; ++i)
    if (i != 0x1A) text += char(i);
  const QByteArray memory = RandomBytes(30000, 21), level = [] {
    QByteArray b = RandomBytes(64 * 6 + 7, 22);
    b[5] = 3;
    return b;
  }();
  const QList<QByteArray> kfiles{RandomBytes(256, 23), RandomBytes(128, 24), RandomBytes(384, 25)};
  struct TOwn {
    const char *Protocol, *Command, *Spec;
    QStringList Sim;                                // for the simulator's own protocol; empty: an ASCII sender
    QList<std::pair<QString, QByteArray>> Expected; // file name, contents
    int TotalBytes = 0;
  };
  TTempDir src;
  WriteAll(src.File(u"cap.txt"_s), text);
  WriteAll(src.File(u"memory.dat"_s), memory);
  WriteAll(src.File(u"level.dat"_s), level);
  QStringList kargs{u"--protocol"_s, u"kmodem"_s, u"--command"_s, u"#027"_s};
  for (int i = 0; i < kfiles.size(); ++i) {
    WriteAll(src.File(u"k%1.dat"_s.arg(i)), kfiles[i]);
    kargs << u"--file"_s << src.File(u"k%1.dat@%2"_s.arg(i).arg(i + 1));
  }
  const TOwn cases[] = {
      {"Ascii", "#027 %FILENAME%", "cap.txt", {}, {{u"cap.txt"_s, text}}},
      {"Binary",
       "#DUMP\r",
       "LOG.bin",
       {u"--protocol"_s, u"binary"_s, u"--command"_s, u"#DUMP\\r"_s, u"--file"_s, src.File(u"memory.dat"_s)},
       {{u"LOG.bin"_s, SimBinaryPayload(memory)}},
       int(SimBinaryPayload(memory).size()) - 1},
      {"Kmodem",
       "#027",
       "MEM.bin",
       kargs,
       {{u"MEM_1.bin"_s, kfiles[0]}, {u"MEM_2.bin"_s, kfiles[1]}, {u"MEM_3.bin"_s, kfiles[2]}}},
      {"KmodemJWC",
       "#JWC\r",
       "FILE_012",
       {u"--protocol"_s, u"qhtjwc"_s, u"--command"_s, u"#JWC\\r"_s, u"--file"_s, src.File(u"level.dat@12"_s)},
       {{u"FILE_012.bin"_s, level}}},
  };
  for (bool tcp : {false, true})
    for (const TOwn &c : cases) {
      SCOPED_TRACE(std::string(c.Protocol) + (tcp ? " over TCP" : " over a pty"));
      TTempDir dst;
      std::unique_ptr<TSim> sim;
      if (c.Sim.isEmpty())
        sim = std::make_unique<TSim>(tcp, WriteSender(src.Path(), u"sleep 1; cat $FILES; printf '\\032'"_s));
      else
        sim = std::make_unique<TSim>(tcp, c.Sim);
      const TResult r = Download(sim->Port, QString::fromLatin1(c.Protocol), QString::fromLatin1(c.Spec), dst.Path(),
                                 60, 0, [&](TksDownload &D) {
                                   D.SetDownload_Command(QString::fromLatin1(c.Command));
                                   D.SetPrompt(u">"_s);
                                   if (c.TotalBytes > 0) D.SetTotalBytes(c.TotalBytes);
                                 });
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      QStringList expected;
      for (const auto &[name, data] : c.Expected) {
        expected << dst.File(name);
        EXPECT_TRUE(ReadAll(dst.File(name)) == data)
            << name.toStdString() << ": " << ReadAll(dst.File(name)).size() << " bytes, sent " << data.size();
      }
      EXPECT_EQ(r.Reported, expected);
    }
}

// An ASCII capture keeps every byte the instrument sends after the command, whenever its data
// begins, and drops only the command's echo.
void AsciiFromTheFirstByte(bool Tcp) {
  QByteArray text = "Depth\tTemp\r\n12.5\t8.25\r\n";
  for (int i = 0; i < 256; ++i)
    if (i != 0x1A) text += char(i);
  TTempDir src;
  WriteAll(src.File(u"cap.txt"_s), text);
  for (const char *delay : {"0", "0.1", "1"})
    for (const bool echo : {false, true}) {
      SCOPED_TRACE(std::string("data after ") + delay + " s" + (echo ? ", echoed" : ""));
      TTempDir dst;
      const QString script = WriteSender(src.Path(), u"sleep %1; cat $FILES; printf '\\032'"_s.arg(QLatin1String(delay)));
      TSim sim(Tcp, QStringList{u"--profile"_s, echo ? u"Echoing Logger"_s : u"Logger"_s, u"--download"_s,
                                u"sh "_s + script + u" %ARGS%"_s});
      const TResult r =
          Download(sim.Port, u"Ascii"_s, u"cap.txt"_s, dst.Path(), 60, 0, [](TksDownload &D) { D.SetPrompt(u">"_s); });
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      const QByteArray got = ReadAll(dst.File(u"cap.txt"_s));
      EXPECT_TRUE(got == text) << got.size() << " bytes, sent " << text.size() << ": " << got.left(40).toStdString();
    }
}
TEST(DownloadAscii, FromTheFirstByteOverAPty) { AsciiFromTheFirstByte(false); }
TEST(DownloadAscii, FromTheFirstByteOverTcp) { AsciiFromTheFirstByte(true); }

// An instrument that starts one YMODEM-G or Kermit sender per download command: each item is its
// file, complete, whether the sender ends its batch or exits right after its last file.
void OneSenderPerCommand(bool Tcp) {
  TTempDir src;
  const QByteArray a = RandomBytes(3000, 50), b = "second file\r\n";
  QByteArray seven; // Kermit: 7-bit text with control characters
  for (int i = 0; i < 2000; ++i)
    seven += char(i % 128);
  for (const char *protocol : {"YmodemG", "Kermit"})
    for (const bool exits : {false, true}) {
      SCOPED_TRACE(std::string(protocol) + (exits ? ", the sender exits" : ""));
      const QByteArray first = QLatin1String(protocol) == u"Kermit"_s ? seven : a;
      WriteAll(src.File(u"a.dat"_s), first);
      WriteAll(src.File(u"b.dat"_s), b);
      QStringList args{u"--profile"_s, u"Logger"_s,          u"--protocol"_s, QString::fromLatin1(protocol).toLower(),
                       u"--command"_s, u"#027"_s,            u"--file"_s,     src.File(u"a.dat@1"_s),
                       u"--file"_s,    src.File(u"b.dat@2"_s)};
      if (exits) args << u"--protocol-fault"_s << u"SenderExits"_s;
      TSim sim(Tcp, args);
      TTempDir dst;
      // the names the simulated logger gives its files
      const TResult r = Download(sim.Port, QString::fromLatin1(protocol), u"FILE1.DAT;FILE2.DAT"_s, dst.Path(), 60, 0);
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      EXPECT_TRUE(ReadAll(dst.File(u"FILE1.DAT"_s)) == first) << ReadAll(dst.File(u"FILE1.DAT"_s)).size();
      EXPECT_TRUE(ReadAll(dst.File(u"FILE2.DAT"_s)) == b);
      EXPECT_EQ(r.Reported, (QStringList{dst.File(u"FILE1.DAT"_s), dst.File(u"FILE2.DAT"_s)}));
    }
}
// A logger that starts the real lrzsz or C-Kermit sender for each download command, about 600 ms
// after the command line, on a pseudo-terminal of its own; once the sender exits its line carries
// nothing, the sender's last bytes late, or the prompt only. Every file arrives, one per command,
// with no pause of the test's choosing between them.
void OneRealSenderPerCommand(bool Tcp) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(5000, 60), AllByteValues(), "third\r\n"};
  QStringList spec;
  for (int i = 0; i < files.size(); ++i) {
    WriteAll(src.File(u"f%1.bin"_s.arg(i)), files[i]);
    spec << u"f%1.bin"_s.arg(i);
  }
  for (const char *protocol : {"YmodemG", "Kermit"})
    for (const char *after : {"nothing", "late", "prompt"}) {
      SCOPED_TRACE(std::string(protocol) + ", after the sender: " + after);
      TSim sim(Tcp, WriteSender(src.Path(), SenderOf(QString::fromLatin1(protocol))),
               {u"--sender-pty"_s, u"--sender-delay"_s, u"600"_s, u"--after-sender"_s, QString::fromLatin1(after)});
      TTempDir dst;
      const TResult r = Download(sim.Port, QString::fromLatin1(protocol), spec.join(u';'), dst.Path(), 20, 0);
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      for (int i = 0; i < files.size(); ++i)
        EXPECT_TRUE(ReadAll(dst.File(spec[i])) == files[i]) << spec[i].toStdString();
      EXPECT_EQ(r.Reported.size(), files.size());
    }
}
// A logger that starts one real sender per download command on its own line, C-Kermit in its remote
// mode ("kermit -s", which pauses a second before its first packet and half a second after its
// last) or lrzsz's sb, and takes commands again only once that sender has exited: what comes while
// the sender holds the line is lost. Every file of the run arrives, one per command: the next
// command waits until the sender let go; one that went to a sender still holding the line, or to a
// logger not yet listening again, is sent again.
void OneSenderHoldsTheLine(bool Tcp) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(20000, 61), AllByteValues(), "third\r\n", RandomBytes(3000, 62)};
  QStringList names;
  for (int i = 0; i < files.size(); ++i) {
    names << u"CAST%1.BIN"_s.arg(i + 1, 3, 10, QChar(u'0'));
    WriteAll(src.File(names.last()), files[i]);
  }
  struct THold {
    const char *Protocol, *Sender;
    int HoldMs; // after the sender exited, before the logger listens again
    int Files;
    const char *Prompt;
  };
  const THold cases[] = {
      {"Kermit", "exec kermit -Y -q -i -s \"$1\"", 300, 4, ""},
      {"YmodemG", "exec sb -qk \"$1\"", 300, 4, ""},
      {"Kermit", "exec kermit -Y -q -i -s \"$1\"", 300, 3, ">"},
      // longer than the engine's guard: a command is lost and sent again
      {"Kermit", "exec kermit -Y -q -i -s \"$1\"", 2000, 2, ""},
      {"YmodemG", "exec sb -qk \"$1\"", 2000, 2, ""},
  };
  for (const THold &c : cases) {
    SCOPED_TRACE(QString(u"%1, listening %2 ms after the sender%3"_s)
                     .arg(QLatin1String(c.Protocol))
                     .arg(c.HoldMs)
                     .arg(*c.Prompt ? u", prompt"_s : QString())
                     .toStdString());
    TSim sim(Tcp, WriteSender(src.Path(), QString::fromLatin1(c.Sender)),
             {u"--sender-pty"_s, u"--sender-hold"_s, QString::number(c.HoldMs), u"--after-sender"_s,
              *c.Prompt ? u"prompt"_s : u"nothing"_s});
    TTempDir dst;
    const QStringList spec = names.mid(0, c.Files);
    const TResult r = Download(sim.Port, QString::fromLatin1(c.Protocol), spec.join(u';'), dst.Path(), 30, 0,
                               [&](TksDownload &D) { D.SetPrompt(QString::fromLatin1(c.Prompt)); });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < c.Files; ++i)
      EXPECT_TRUE(ReadAll(dst.File(spec[i])) == files[i]) << spec[i].toStdString();
    EXPECT_EQ(r.Reported.size(), c.Files);
  }
}
// A logger without echo that loads its sender for seconds after each download command (C-Kermit
// in its remote mode, lrzsz's sb). A sender that begins within the item's time-out is received
// whole: nothing is sent to the line meanwhile. A logger that queues what it reads while it loads
// its sender would run a second copy of a command: every file saved holds the bytes of the file
// it is named after, also where a sender begins only after the time-out and the command went again.
TEST(DownloadLateSender, ReceivedWholeAndNeverUnderTheNextName) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(20000, 71), RandomBytes(3000, 72)};
  const QStringList names{u"CAST001.BIN"_s, u"CAST002.BIN"_s};
  for (int i = 0; i < files.size(); ++i)
    WriteAll(src.File(names[i]), files[i]);
  const char *kermit = "exec kermit -Y -q -i -s \"$1\"";
  const struct {
    const char *Protocol, *Sender;
    int DelayMs, TimeOut;
    bool Queue, Whole;
  } cases[] = {
      {"YmodemG", "exec sb -qk \"$1\"", 6500, 30, false, true},
      {"Kermit", kermit, 6500, 30, false, true},
      {"Kermit", kermit, 9000, 30, true, true},
      // begins after the time-out: the command goes again, the logger runs both copies, and the
      // copy's transfer is set aside while the next file is waited for
      {"Kermit", kermit, 10000, 8, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(QString(u"%1, its sender %2 ms after the command, time-out %3 s%4"_s)
                     .arg(QLatin1String(c.Protocol))
                     .arg(c.DelayMs)
                     .arg(c.TimeOut)
                     .arg(c.Queue ? u", commands queued"_s : QString())
                     .toStdString());
    QStringList options{u"--sender-pty"_s, u"--quiet-download"_s, u"--sender-delay"_s, QString::number(c.DelayMs)};
    if (c.Queue) options << u"--queue-commands"_s;
    TSim sim(false, WriteSender(src.Path(), QString::fromLatin1(c.Sender)), options);
    TTempDir dst;
    const TResult r = Download(sim.Port, QString::fromLatin1(c.Protocol), names.join(u';'), dst.Path(), c.TimeOut, 0);
    if (c.Whole) {
      EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      EXPECT_EQ(r.Reported.size(), names.size());
    }
    for (const QString &saved : QDir(dst.Path()).entryList({u"*.BIN"_s}, QDir::Files)) {
      const qsizetype k = names.indexOf(saved);
      ASSERT_GE(k, 0) << saved.toStdString();
      EXPECT_TRUE(ReadAll(dst.File(saved)) == files[k]) << saved.toStdString() << " holds other bytes\n"
                                                        << r.Log.join(u'\n').toStdString();
    }
  }
}

// A logger without echo that queues commands while it loads its sender, whose C-Kermit sender
// starts after the item's time-out and gives the file a name of its own: the command goes again,
// and the copy draws a second transfer of the first file while the second is asked for. That
// transfer is set aside (received, never saved), and the second file, which the logger sends
// after it, arrives under its name; a name shortened to 8.3 or given in lower case with a folder
// is not refused. The copy is known by its name, never by its bytes: two casts with the same
// bytes are two files.
TEST(DownloadLateSender, ACopyOfAResentCommandIsSetAside) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src;
  const QStringList names{u"LONGCAST001.BIN"_s, u"LONGCAST002.BIN"_s};
  const struct {
    const char *What, *AsName;
    bool Same; // the two casts hold the same bytes
  } cases[] = {
      {"8.3 name", "$(echo \"$1\" | cut -c1-6)~${1#LONGCAST00}", false},
      {"lower case with a folder", "data/$(echo \"$1\" | tr A-Z a-z)", false},
      {"8.3 name, two casts of the same bytes", "$(echo \"$1\" | cut -c1-6)~${1#LONGCAST00}", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    const QList<QByteArray> files{RandomBytes(4000, 91), c.Same ? RandomBytes(4000, 91) : RandomBytes(3000, 92)};
    for (int i = 0; i < files.size(); ++i)
      WriteAll(src.File(names[i]), files[i]);
    const QString script =
        WriteSender(src.Path(), u"exec kermit -Y -q -i -s \"$1\" -a \"%1\""_s.arg(QString::fromLatin1(c.AsName)));
    TSim sim(false, script,
             {u"--sender-pty"_s, u"--quiet-download"_s, u"--queue-commands"_s, u"--sender-delay"_s, u"9000"_s});
    TTempDir dst;
    const TResult r = Download(sim.Port, u"Kermit"_s, names.join(u';'), dst.Path(), 6, 0);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    EXPECT_GE(r.Log.filter(u"Sending"_s).size(), 3) << "a command went again";
    EXPECT_GE(r.Log.filter(u"set aside"_s).size(), 1) << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadAll(dst.File(names[i])) == files[i]) << names[i].toStdString();
    EXPECT_EQ(QDir(dst.Path()).entryList(QDir::Files, QDir::Name), names);
  }
}

// A logger without echo that starts its YMODEM-G sender long after each command (longer than the
// receiver's interval between start requests, and three times it), keeps what the line brought
// meanwhile for the sender, whose first reads are then our early requests, and whose sender stops
// after its file without an end of batch. Every file of the run arrives: nothing the receiver
// sends after a file reaches the instrument's command line ahead of the next command.
TEST(DownloadLateSender, YmodemGNeverBreaksTheNextCommand) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TTempDir src;
  WriteAll(src.File(u"yg.py"_s), R"(import binascii, os, sys
name = sys.argv[1]
data = open(name, 'rb').read()
def block(n, b, size):
    b = b.ljust(size, b'\x1a' if n else b'\0')
    return bytes([2 if size == 1024 else 1, n & 255, 255 - (n & 255)]) + b + binascii.crc_hqx(b, 0).to_bytes(2, 'big')
def wait(c):
    while os.read(0, 1) != c:
        pass
wait(b'G')
os.write(1, block(0, name.encode() + b'\0' + str(len(data)).encode() + b'\0', 128))
wait(b'G')
for n, i in enumerate(range(0, len(data), 1024), 1):
    os.write(1, block(n, data[i:i + 1024], 1024))
os.write(1, b'\x04')
wait(b'\x06')
)");
  const QList<QByteArray> files{RandomBytes(3140, 81), RandomBytes(5000, 82), RandomBytes(20000, 83),
                                RandomBytes(60000, 84)};
  QStringList names;
  for (int i = 0; i < files.size(); ++i) {
    names << u"CAST%1.BIN"_s.arg(files.size() - i, 3, 10, QChar(u'0'));
    WriteAll(src.File(names.last()), files[i]);
  }
  const uint64_t ask = TXYModemReceiver::BlockWaitMs;
  for (const uint64_t delay : {ask * 9 / 5, ask * 3}) {
    SCOPED_TRACE(std::to_string(delay) + " ms late");
    TSim sim(
        false, WriteSender(src.Path(), u"exec python3 yg.py \"$1\""_s),
        {u"--sender-pty"_s, u"--quiet-download"_s, u"--keep-input"_s, u"--sender-delay"_s, QString::number(delay)});
    TTempDir dst;
    const TResult r = Download(sim.Port, u"YmodemG"_s, names.join(u';'), dst.Path(), 60, 0);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadAll(dst.File(names[i])) == files[i]) << names[i].toStdString();
    EXPECT_EQ(r.Reported.size(), files.size());
    // each command taken as it went: none met a stray request on the command line and went again
    EXPECT_EQ(r.Log.filter(u"Sending"_s).size(), files.size()) << r.Log.join(u'\n').toStdString();
  }
}

// A logger without echo that starts lrzsz's sb seconds after each download command (later than
// the receiver's interval between start requests), keeps what the line brought meanwhile for it,
// and passes what sb writes on in one piece (a loaded logger): sb takes our waiting requests as
// the go-ahead for its header and for its data, and drops its input whenever it reads anything
// but ACK after its EOT. Every file arrives whole, and each download command reaches the
// instrument's command line once, as it was sent: nothing of ours is read as part of it. The
// delays come from QUILLET_LATE_SENDER_MS (a comma list; 9000 in the suite).
void LateRealYmodemGSender(bool Tcp) {
  if (!Have("sb")) GTEST_SKIP() << "lrzsz not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(3380, 85), AllByteValues(), RandomBytes(2000, 86)};
  const QStringList names{u"CAST001.TXT"_s, u"CAST002.BIN"_s, u"CAST003.BIN"_s};
  QStringList commands;
  for (int i = 0; i < files.size(); ++i) {
    WriteAll(src.File(names[i]), files[i]);
    commands << u"#027 "_s + names[i];
  }
  const QString script = WriteSender(src.Path(), u"exec sb -q \"$1\""_s);
  const QStringList delays = qEnvironmentVariable("QUILLET_LATE_SENDER_MS", u"9000"_s).split(u',');
  for (const QString &delay : delays) {
    SCOPED_TRACE(delay.toStdString() + " ms late");
    TSim sim(Tcp, script,
             {u"--sender-pty"_s, u"--quiet-download"_s, u"--keep-input"_s, u"--sender-delay"_s, delay.trimmed(),
              u"--sender-gather"_s, u"200"_s});
    TTempDir dst;
    const TResult r = Download(sim.Port, u"YmodemG"_s, names.join(u';'), dst.Path(), 40, 0);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadAll(dst.File(names[i])) == files[i]) << names[i].toStdString();
    EXPECT_EQ(r.Reported.size(), files.size());
    EXPECT_EQ(r.Log.filter(u"Sending"_s).size(), files.size()) << "a command went again";
    const QStringList taken = sim.Commands();
    EXPECT_EQ(taken.filter(u"#027"_s), commands) << "the instrument took:\n"
                                                 << taken.join(u'\n').toStdString();
  }
}
TEST(DownloadLateSender, RealYmodemGSenderOverAPty) { LateRealYmodemGSender(false); }
TEST(DownloadLateSender, RealYmodemGSenderOverTcp) { LateRealYmodemGSender(true); }

// A logger whose sb sends its whole memory in one batch and, while it loads each further file,
// says a line or one noise byte: that is no end of the batch. Every file arrives under its
// sender's name, and the batch ends on the sender's end.
TEST(DownloadBatches, NoLineOrNoiseBetweenFilesEndsOne) {
  if (!Have("sb")) GTEST_SKIP() << "lrzsz not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(3000, 87), RandomBytes(5000, 88), AllByteValues()};
  const QStringList names{u"CAST001.BIN"_s, u"CAST002.BIN"_s, u"CAST003.BIN"_s};
  for (int i = 0; i < files.size(); ++i)
    WriteAll(src.File(names[i]), files[i]);
  const QString script = WriteSender(src.Path(), u"exec sb -qk $FILES"_s, names);
  for (const char *between : {"\\r\\nLOADING NEXT FILE\\r\\n", "\\xFF", "\\x00"}) {
    SCOPED_TRACE(between);
    TSim sim(false, script, {u"--between-files"_s, u"1500:"_s + QLatin1String(between)});
    TTempDir dst;
    const TResult r = Download(sim.Port, u"YmodemG"_s, u"*.*"_s, dst.Path(), 30, 0);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadAll(dst.File(names[i])) == files[i]) << names[i].toStdString();
    EXPECT_EQ(r.Reported.size(), files.size()) << r.Log.join(u'\n').toStdString();
  }
}

// The whole memory from sb started on a pseudo-terminal of its own (its controlling terminal), three
// files of about 200 kB and no list: every file arrives, and the batch ends on the sender's end of
// batch, as it does on a socket pair.
TEST(DownloadBatches, AWholeMemoryFromASenderOnItsOwnPtyEndsOnItsEnd) {
  if (!Have("sb")) GTEST_SKIP() << "lrzsz not installed";
  TTempDir src;
  const QList<QByteArray> files{RandomBytes(200000, 89), RandomBytes(210000, 90), RandomBytes(190000, 91)};
  const QStringList names{u"CAST001.BIN"_s, u"CAST002.BIN"_s, u"CAST003.BIN"_s};
  for (int i = 0; i < files.size(); ++i)
    WriteAll(src.File(names[i]), files[i]);
  const QString script = WriteSender(src.Path(), u"exec sb -qk $FILES"_s, names);
  for (const bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "the sender on its own pty" : "the sender on a socket pair");
    TSim sim(false, script, pty ? QStringList{u"--sender-pty"_s} : QStringList{});
    TTempDir dst;
    const TResult r = Download(sim.Port, u"YmodemG"_s, u"*.*"_s, dst.Path(), 30, 0);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadAll(dst.File(names[i])) == files[i]) << names[i].toStdString();
    EXPECT_EQ(r.Reported.size(), files.size()) << r.Log.join(u'\n').toStdString();
  }
}

TEST(DownloadOneSenderHoldsTheLine, OverAPty) { OneSenderHoldsTheLine(false); }
TEST(DownloadOneSenderHoldsTheLine, OverTcp) { OneSenderHoldsTheLine(true); }

TEST(DownloadOneRealSenderPerCommand, OverAPty) { OneRealSenderPerCommand(false); }
TEST(DownloadOneRealSenderPerCommand, OverTcp) { OneRealSenderPerCommand(true); }

TEST(DownloadOneSenderPerCommand, OverAPty) { OneSenderPerCommand(false); }
TEST(DownloadOneSenderPerCommand, OverTcp) { OneSenderPerCommand(true); }

// Refused before anything is opened.
TEST(DownloadRefusals, BeforeThePortOpens) {
  TTempDir dst;
  struct TRefusal {
    QString Port, Protocol, Command, Message;
  };
  const TRefusal cases[] = {
      {u"COM9:9600,N,8,1"_s, u"NoProtocol"_s, u"#027"_s, u"Transfer Protocol \"NoProtocol\" not recognised"_s},
      {u"COM9:9600,N,8,1"_s, u"Telepathy"_s, u"#027"_s, u"Transfer Protocol \"Telepathy\" not recognised"_s},
      {u"/dev/quillet-none:9600,N,8,1"_s, u"Zmodem"_s, u"#027"_s, u"Unable to connect to port: "_s},
  };
  for (const TRefusal &c : cases) {
    TResult r = Download(c.Port, c.Protocol, u"a.bin"_s, dst.Path(), 0, 0,
                         [&](TksDownload &D) { D.SetDownload_Command(c.Command); });
    EXPECT_TRUE(r.Error.startsWith(c.Message)) << r.Error.toStdString();
  }
  // nothing to do: no command and no message
  TResult r = Download(u"COM9"_s, u"Zmodem"_s, u"a.bin"_s, dst.Path(), 0, 0,
                       [](TksDownload &D) { D.SetDownload_Command(QString()); });
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Error.isEmpty());
  EXPECT_TRUE(r.Log.isEmpty());
  // a modem port
  r = Download(u"COM9"_s, u"Zmodem"_s, u"a.bin"_s, dst.Path(), 0, 0, [](TksDownload &D) { D.SetPortType(ptModem); });
  EXPECT_EQ(r.Error, u"Zmodem Downloads only applicable to Asynchronous Sockets"_s);
  EXPECT_EQ(DownloadResultMessage(-6006), u"Download Failed: TIMEOUT"_s);
  EXPECT_EQ(DownloadResultMessage(-5500), u"Download Failed: BAD DATA"_s);
  EXPECT_EQ(DownloadResultMessage(-1), u"Download Failed: UNKNOWN ERROR"_s);
}

// "*.*" takes each file under the name its sender gave; a file of that name already here stays,
// and a different one gets a new name beside it.
TEST(DownloadTargets, EverythingUnderItsSendersName) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  TTempDir src, dst;
  TSim sim(true, WriteSender(src.Path(), u"exec sz -q a.bin"_s));
  for (const char *text : {"first", "second"}) {
    WriteAll(src.File(u"a.bin"_s), text);
    const TResult r = Download(sim.Port, u"Zmodem"_s, u"*.*"_s, dst.Path());
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
    const QString name = dst.File(QLatin1String(text) == u"first"_s ? u"a.bin"_s : u"a_1.bin"_s);
    EXPECT_EQ(r.Reported, QStringList{name});
    EXPECT_EQ(ReadAll(name), text);
  }
  EXPECT_EQ(ReadAll(dst.File(u"a.bin"_s)), "first");
}
