// Conversations written by hand from the protocol's description (tests/data/transcripts), each
// played against the command protocol by a scripted peer on the test's clock. The whole
// conversation as it happened is compared with the file, so a diff shows the first wrong byte.
//   ! the operation:  interrupt continuous=0|1 timeout=s interval=s
//                     get command=... timeout=s retries=n [prompt=...]
//   >  ms  "bytes"    what the link wrote, and when
//   <  ms  "bytes"    what the peer sends at that time
//   =  ms  result=... the end: when, and what the operation returned
#include "Clock.h"
#include "TestSupport.h"
#include "ksInstruments.h"
#include <QDir>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
QString Escape(const QByteArray &Bytes) {
  QString s;
  for (const char c : Bytes) {
    if (c == '\r')
      s += u"\\r"_s;
    else if (c == '\n')
      s += u"\\n"_s;
    else if (c == '"' || c == '\\')
      s += u'\\' + QChar(c);
    else if (c >= 32 && c < 127)
      s += QChar(c);
    else
      s += u"\\x%1"_s.arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
  }
  return s;
}

QByteArray Unescape(const QString &Text) {
  QByteArray out;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (Text[i] != u'\\' || i + 1 >= Text.size()) {
      out += char(Text[i].unicode());
      continue;
    }
    const QChar e = Text[++i];
    if (e == u'r')
      out += '\r';
    else if (e == u'n')
      out += '\n';
    else if (e == u'x') {
      out += char(Text.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    } else
      out += char(e.unicode());
  }
  return out;
}

QString Line(QChar Dir, uint64_t Ms, const QString &Text) { return u"%1 %2  %3"_s.arg(Dir).arg(Ms, 4).arg(Text); }

struct TStep {
  uint64_t Ms;
  QByteArray Bytes;
};

// The peer: sends its lines when their time comes, and logs both directions as they happen.
class TScriptPort : public TPortDevice {
public:
  TScriptPort(QList<TStep> Peer, QStringList &Log, const uint64_t &Start)
      : FPeer(std::move(Peer)), FLog(Log), FStart(Start) {
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      while (!FPeer.isEmpty() && FPeer.first().Ms <= Clock().Milliseconds() - FStart) {
        const TStep s = FPeer.takeFirst();
        FLog << Line(u'<', s.Ms, u'"' + Escape(s.Bytes) + u'"');
        emit Received(s.Bytes);
      }
    });
  }
  QString Name() const override { return u"COM97"_s; }
  bool Open(QString &) override {
    FTimer.start();
    return FOpen = true;
  }
  void Close() override {
    FTimer.stop();
    FOpen = false;
  }
  bool IsOpen() const override { return FOpen; }
  bool Write(QByteArrayView Bytes, QString &) override {
    FLog << Line(u'>', Clock().Milliseconds() - FStart, u'"' + Escape(Bytes.toByteArray()) + u'"');
    return true;
  }

private:
  QList<TStep> FPeer;
  QStringList &FLog;
  const uint64_t &FStart; // the conversation starts once connected
  QTimer FTimer;
  bool FOpen = false;
};

QString Option(const QString &Op, const QString &Name) {
  const QRegularExpression re(u"\\b%1=(.*?)(?= \\w+=|$)"_s.arg(Name));
  return re.match(Op).captured(1);
}

// Plays one transcript; the conversation as it happened, in the file's form.
QStringList Play(const QString &File, QStringList &Expected) {
  static const QRegularExpression step(uR"re(^([<>])\s+(\d+)\s+"(.*)"$)re"_s), end(uR"re(^=\s+(\d+)\s+(.*)$)re"_s);
  QString op;
  QList<TStep> peer;
  for (const QString &raw : QString::fromUtf8(ReadAll(File)).split(u'\n')) {
    const QString l = raw.trimmed();
    if (l.isEmpty() || l.startsWith(u'#')) continue;
    if (l.startsWith(u'!')) {
      op = l.mid(1).trimmed();
    } else if (const auto m = step.match(l); m.hasMatch()) {
      Expected << Line(m.captured(1)[0], m.captured(2).toULongLong(), u'"' + m.captured(3) + u'"');
      if (m.captured(1) == u"<"_s) peer << TStep{m.captured(2).toULongLong(), Unescape(m.captured(3))};
    } else if (const auto e = end.match(l); e.hasMatch()) {
      Expected << Line(u'=', e.captured(1).toULongLong(), e.captured(2));
    } else {
      Expected << u"unreadable line: "_s + l;
    }
  }
  TClockScope clock;
  TDialogScope dialogs;
  QStringList log;
  uint64_t start = 0;
  TPortDeviceFactory previous = SetPortDeviceFactory(
      [&](const QString &) -> std::unique_ptr<TPortDevice> { return std::make_unique<TScriptPort>(peer, log, start); });
  QString result;
  {
    TksInstrument i;
    i.SetPortName(u"COM97"_s);
    i.CharDelay = 0;
    i.Interrupt.Command = u"#"_s;
    EXPECT_TRUE(i.Connect());
    start = clock->Milliseconds();
    const double timeOut = Option(op, u"timeout"_s).toDouble();
    if (op.startsWith(u"interrupt"_s)) {
      const bool ok =
          i.SendInterrupt(Option(op, u"continuous"_s) == u"1"_s, timeOut, Option(op, u"interval"_s).toDouble());
      result = u"result=%1"_s.arg(int(ok));
    } else {
      const QString prompt = DecodeCharCodes(Option(op, u"prompt"_s));
      QString value;
      const bool ok =
          i.GetResponse(Option(op, u"command"_s), value, timeOut, QString(), prompt, Option(op, u"retries"_s).toInt());
      result = u"result=%1 value=%2"_s.arg(int(ok)).arg(value);
    }
    log << Line(u'=', clock->Milliseconds() - start, result);
  }
  SetPortDeviceFactory(std::move(previous));
  return log;
}
} // namespace

TEST(Transcripts, CommandProtocolConversations) {
  const QDir dir(QStringLiteral(QUILLET_TEST_DATA "/transcripts"));
  const QStringList files = dir.entryList({u"*.txt"_s}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 9);
  for (const QString &f : files) {
    QStringList expected;
    const QStringList actual = Play(dir.filePath(f), expected);
    EXPECT_EQ(actual.join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << f.toStdString();
  }
}
