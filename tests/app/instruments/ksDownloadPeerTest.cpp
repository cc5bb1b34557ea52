// The download engine against quillet-sim over its pseudo-terminal and over loopback TCP, with the
// real senders behind it (lrzsz's sx, sb and sz, C-Kermit): byte-exact files for every protocol,
// batches, a noisy line and a dropped one.
#include "TestSupport.h"
#include "ksDownload.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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
  TSim(bool Tcp, const QString &Script, const QStringList &Extra = {}) {
    FProcess.setProgram(QStringLiteral(QUILLET_SIM_PROGRAM));
    FProcess.setArguments(
        (Tcp ? QStringList{u"--tcp"_s, u"0"_s} : QStringList{u"--pty"_s}) +
        QStringList{u"--profile"_s, u"Logger"_s, u"--download"_s,
                    u"sh "_s + Script + u" %ARGS%"_s + (ReadAll(Script).contains("$2") ? u" %PTY%"_s : QString())} +
        Extra);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start();
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 10000) {
      FProcess.waitForReadyRead(100);
      out += FProcess.readAllStandardOutput();
      const qsizetype at = out.indexOf("Serving Logger on ");
      const qsizetype nl = at < 0 ? -1 : out.indexOf('\n', at);
      if (nl < 0) continue;
      const QString where = QString::fromLocal8Bit(out.mid(at + 18, nl - at - 18)).trimmed();
      Port = Tcp ? u"TCP://"_s + where.mid(4) : where + u":115200,N,8,1"_s;
      break;
    }
    EXPECT_FALSE(Port.isEmpty()) << "quillet-sim did not start: " << out.toStdString();
  }
  ~TSim() {
    if (testing::Test::HasFailure())
      std::cerr << "quillet-sim said:\n" << FProcess.readAllStandardOutput().toStdString();
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(3000)) {
      FProcess.kill();
      FProcess.waitForFinished(3000);
    }
  }
  QString Port;

private:
  QProcess FProcess;
};

struct TResult {
  bool Ok = false;
  QString Error;
  QStringList Reported, Log;
};

// LineDelay: the pause before each item, in which the sender of the last one ends.
TResult Download(const QString &Port, const QString &Protocol, const QString &Spec, const QString &Folder,
                 int TimeOut = 10, int LineDelay = 1000) {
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
  try {
    r.Ok = d.Execute();
  } catch (const Exception &e) {
    r.Error = e.Message();
  }
  return r;
}

// The sender of each protocol, as a script run with the sender's line and the file asked for.
struct TProtocol {
  const char *Name;
  const char *Sender;  // "$FILES" stands for the files to send
  int Block;           // one block's data
  bool Padded;         // XMODEM: no size on the wire, the last block padded with SUB
  int SettleMs = 1000; // for the sender of the last item to end; -1: one run per file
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

void ExpectFile(const QString &Got, const QByteArray &Sent, bool Padded, const QString &What) {
  const QByteArray got = ReadAll(Got);
  if (!Padded) {
    EXPECT_TRUE(got == Sent) << What.toStdString() << ": " << got.size() << " bytes, sent " << Sent.size();
    return;
  }
  const qsizetype padded = (Sent.size() + 127) / 128 * 128;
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
  TResult r;
  for (const QStringList &run : p.SettleMs < 0 ? [&] {
         QList<QStringList> each;
         for (const QString &name : spec)
           each << QStringList{name};
         return each;
       }()
                                               : QList<QStringList>{spec}) {
    TSim sim(GetParam().Tcp, script);
    const TResult one =
        Download(sim.Port, QString::fromLatin1(p.Name), run.join(u';'), dst.Path(), 10, std::max(0, p.SettleMs));
    ASSERT_TRUE(one.Ok) << one.Error.toStdString() << "\n" << one.Log.join(u'\n').toStdString();
    r.Reported += one.Reported;
  }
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

// A batch in one item: each file its own, under the name its sender gave; the item's own name
// takes the first.
TEST(DownloadBatches, EachFileItsOwn) {
  if (!HaveSenders()) GTEST_SKIP() << "lrzsz or C-Kermit not installed";
  for (bool tcp : {false, true})
    for (const char *protocol : {"Ymodem", "Zmodem", "Kermit"}) {
      SCOPED_TRACE(std::string(protocol) + (tcp ? " over TCP" : " over a pty"));
      TTempDir src, dst;
      const QByteArray a = RandomBytes(3000, 7), b = AllByteValues(), c = "third";
      WriteAll(src.File(u"a.bin"_s), a);
      WriteAll(src.File(u"b.bin"_s), b);
      WriteAll(src.File(u"c.bin"_s), c);
      TSim sim(tcp,
               WriteSender(src.Path(), SenderOf(QString::fromLatin1(protocol)), {u"a.bin"_s, u"b.bin"_s, u"c.bin"_s}));
      const TResult r = Download(sim.Port, QString::fromLatin1(protocol), u"FILE0001.bin"_s, dst.Path());
      ASSERT_TRUE(r.Ok) << r.Error.toStdString() << "\n" << r.Log.join(u'\n').toStdString();
      EXPECT_EQ(ReadAll(dst.File(u"FILE0001.bin"_s)), a);
      EXPECT_EQ(ReadAll(dst.File(u"b.bin"_s)), b);
      EXPECT_EQ(ReadAll(dst.File(u"c.bin"_s)), c);
      EXPECT_EQ(r.Reported, (QStringList{dst.File(u"FILE0001.bin"_s), dst.File(u"b.bin"_s), dst.File(u"c.bin"_s)}));
    }
}
