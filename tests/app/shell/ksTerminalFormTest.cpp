// The terminal window against a real peer: a socat pseudo-terminal pair.
#include "LinkPeers.h"
#include "ShellTestSupport.h"
#include "ksMultiplexer.h"
#include "ksTerminalForm.h"
#include "tqWizards.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Line delays run the event loop on the real clock, whatever an earlier test left installed. An
// earlier test that closed its last window asked the application to quit, and nested event loops
// return at once until the application's own loop has run: it runs once here.
struct TRealTimeLoop {
  std::unique_ptr<TClock> Previous = SetClock(nullptr);
  TRealTimeLoop() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  ~TRealTimeLoop() { SetClock(std::move(Previous)); }
};

struct TTerminalFixture : ::testing::Test {
  TShellCatalog Cat;
  TDialogScope Dialogs;
  TTempDir Dir;
  std::unique_ptr<TfrmTerminal> Form{NewChildForm<TfrmTerminal>(nullptr)};
  TksInstrument *Ks() { return dynamic_cast<TksInstrument *>(Form->Instrument()); }
  TTerminalFixture() { Form->show(); }

  // Connects the window's instrument to one end of a fresh pty pair.
  std::unique_ptr<TSocatPty> Connect() {
    auto pty = std::make_unique<TSocatPty>();
    if (!pty->Ok()) return pty;
    Ks()->SetPortName(pty->Ours());
    EXPECT_TRUE(Ks()->Connect()) << Ks()->LastError().toStdString();
    return pty;
  }
  // The window active and the keyboard in its command box, as a user who clicked there; false
  // where the platform activates no window.
  bool FocusTheCommandBox() {
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form.get(), Scaled(5000))) return false;
    Form->Command->setFocus();
    return true;
  }
  void Type(const QString &Keys) {
    for (QChar c : Keys) {
      if (c == u'\r')
        QTest::keyClick(Form->Terminal(), Qt::Key_Return);
      else if (c == u'\x1b')
        QTest::keyClick(Form->Terminal(), Qt::Key_Up);
      else
        QTest::keyClicks(Form->Terminal(), QString(c));
    }
  }
};

// Keys as a user types or pastes them, and the bytes the peer gets. "\x1b" stands for the Up
// arrow; Paste sends the text through the view's paste.
TEST_F(TTerminalFixture, TypedKeysReachThePeer) {
  struct TCase {
    const char *Keys;
    bool SendCR;
    bool Paste;
    QByteArray Expect;
  } cases[] = {
      {"ab\r\r", true, false, "ab\r\n\r\n"},
      {"ab\r", false, false, "ab\n"},
      // A blank line in pasted text is a line end of its own.
      {"x\r\n\r\ny\r\n", true, true, "x\r\n\r\ny\r\n"},
      {"\n\r", true, true, "\r\n"}, // a CR after an LF is the same line end
      {"ab\r\x1b", true, false, "ab\r\n"},   // Up right after Enter sends nothing
      {"ab\rc\x1b", true, false, "ab\r\ncab"}, // after one typed character: the previous line
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Keys);
    auto pty = Connect();
    if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
    Ks()->SendCR = c.SendCR;
    if (c.Paste) {
      QApplication::clipboard()->setText(QString::fromLatin1(c.Keys));
      Form->Terminal()->PasteFromClipboard();
    } else {
      Type(QString::fromLatin1(c.Keys));
    }
    pty->Peer().WaitForSize(c.Expect.size(), 30000);
    ProcessFor(100);
    EXPECT_EQ(pty->Peer().Data(), c.Expect);
    Ks()->Disconnect();
  }
}

TEST_F(TTerminalFixture, UploadSendsCommandLinesOnly) {
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  const QString file = Dir.Path() + QStringLiteral("/setup.txt");
  WriteAll(file, ":: set up the logger\r\n[Logger]\r\n\r\nSET RATE 4\r\n");
  Dialogs->Answers = {mrYes};
  Form->UploadFile(file);
  pty->Peer().WaitForSize(14, 30000);
  ProcessFor(100);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("\r\nSET RATE 4\r\n"));
  EXPECT_EQ(Dialogs->Shown.value(0), QStringLiteral("Upload file \"%1\" to instrument?").arg(file));
  EXPECT_EQ(Catalog->RecentUploads()->Strings(0), file);
  // No at the question sends nothing; Cancel says so.
  Dialogs->Answers = {mrNo, mrCancel};
  Form->UploadFile(file);
  EXPECT_THROW(Form->UploadFile(file), Exception);
  ProcessFor(100);
  EXPECT_EQ(pty->Peer().Size(), 14);
}

// Send File with a file that is not text (a pause character, a CR alone, NUL and other control
// bytes): before anything goes, the user is told that, and what sending it as text would change;
// No sends nothing, Yes sends it by the text rules. A text file (TAB, FF, Windows-1252 letters)
// goes without a question.
TEST_F(TTerminalFixture, SendFileSaysWhenAFileIsNotText) {
  const QByteArray binary("AB\020CD\rEF\n[x\nGH\n");
  const QString lead = u"\"data.bin\" is not a text file. Send File sends a text file line by line; sent so, "
                       u"this file would not go as it stands:\n"_s;
  const QString ask = u"\n\nSend it as text all the same?"_s;
  const QString question = lead +
                           u"    pause characters (DLE), taken for pauses and not sent: 1\n"
                           u"    CR characters not followed by LF, each taken for a line end: 1\n"
                           u"    LF line ends, sent as CR LF: 2\n"
                           u"    lines beginning with \"[\" or \"::\", skipped: 1"_s +
                           ask;
  // a firmware image: NUL, high bytes, SUB and DEL, LF line ends, lines that begin with "["
  const QByteArray image("\0\0\x81\xfe\n[\x01\xff\n\x1a\x7f\0\n[boot\nAB\xe9\n", 23);
  const QString imageQuestion = lead +
                                u"    NUL and other control characters, which no text file holds: 6\n"
                                u"    LF line ends, sent as CR LF: 3\n"
                                u"    lines beginning with \"[\" or \"::\", skipped: 2"_s +
                                ask;
  const struct {
    const char *Case;
    QByteArray Bytes;
    std::deque<int> Answers;
    QString Question; // none: sent without one
    QByteArray Sent;
  } cases[] = {
      {"not text, No", binary, {mrNo}, question, {}},
      {"not text, Yes", binary, {mrYes}, question, "ABCD\r\nEF\r\nGH\r\n"},
      {"NUL and high bytes, No", image, {mrNo}, imageQuestion, {}},
      {"text with TAB, FF and accents", "a\tb\fc\xe9\r\n[x\r\nd\r\n", {}, {}, "a\tb\fc\xe9\r\nd\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    auto pty = Connect();
    if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
    Ks()->SendCR = true;
    const QString file = Dir.File(u"data.bin"_s);
    WriteAll(file, c.Bytes);
    Dialogs->Shown.clear();
    Dialogs->Files = {file};
    Dialogs->Answers = c.Answers;
    Form->UploadFile_Execute(Form.get()); // Send File ..., the file chosen in the dialog
    if (c.Question.isEmpty())
      EXPECT_FALSE(Dialogs->Shown.join(u'|').contains(u"not a text file"_s)) << Dialogs->Shown.join(u'|').toStdString();
    else
      EXPECT_TRUE(Dialogs->Shown.contains(c.Question)) << Dialogs->Shown.join(u'|').toStdString();
    if (!c.Sent.isEmpty()) pty->Peer().WaitForSize(c.Sent.size(), 30000);
    ProcessFor(100);
    EXPECT_EQ(pty->Peer().Data(), c.Sent);
    Ks()->Disconnect();
  }
}

TEST_F(TTerminalFixture, CommandHistoryKeepsEachLineOnceOnTopAndIsBounded) {
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  for (const char *c : {"stat", "ds", "stat"}) {
    Form->Command->setEditText(QString::fromLatin1(c));
    QTest::mouseClick(Form->Command_Send_Button, Qt::LeftButton);
  }
  pty->Peer().WaitForSize(16, 30000);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("stat\r\nds\r\nstat\r\n"));
  QString current;
  TStringList items;
  ReadListSection(Catalog->Registry(), QStringLiteral("Terminal\\Commands"), &items, current);
  EXPECT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Strings(0), QStringLiteral("stat"));
  EXPECT_EQ(items.Strings(1), QStringLiteral("ds"));
  // Without a connection the history still grows, up to its bound.
  Ks()->Disconnect();
  for (int i = 0; i < TfrmTerminal::MaxCommands + 5; ++i) {
    Form->Command->setEditText(QStringLiteral("cmd %1").arg(i));
    Form->Command_Send(nullptr);
  }
  TStringList after;
  ReadListSection(Catalog->Registry(), QStringLiteral("Terminal\\Commands"), &after, current);
  EXPECT_EQ(after.Count(), TfrmTerminal::MaxCommands);
  EXPECT_EQ(after.Strings(0), QStringLiteral("cmd 104"));
}

// Enter in the command box sends the line and leaves the focus there for the next one; the Send
// button hands the focus to the view. (Enter once moved it to the view, so the next line typed
// went to the instrument key by key, or to another window's command once the view lost it.)
TEST_F(TTerminalFixture, EnterKeepsTheFocusInTheCommandBoxAndSendGivesItToTheView) {
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  // keys go where the keyboard sends them: the box, which hands them to its line edit
  if (!FocusTheCommandBox()) GTEST_SKIP() << "the platform activates no window";
  QWidget *box = Form->Command;
  QTest::keyClicks(box, QStringLiteral("stat"));
  QTest::keyClick(box, Qt::Key_Return);
  pty->Peer().WaitForSize(6, 30000);
  ProcessFor(100);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("stat\r\n"));
  EXPECT_EQ(QApplication::focusWidget(), box);
  // what the user types next goes into the box, not to the instrument key by key
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ds"));
  ProcessFor(100);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("stat\r\n"));
  EXPECT_TRUE(Form->Command->currentText().endsWith(QStringLiteral("ds"))) << Form->Command->currentText().toStdString();
  QTest::mouseClick(Form->Command_Send_Button, Qt::LeftButton);
  ProcessUntil([&] { return QApplication::focusWidget() == Form->Terminal(); }, 30000);
  EXPECT_EQ(QApplication::focusWidget(), Form->Terminal());
}

// Local echo shows typed text in the view; the instrument's data and its recording hold only
// what the peer sent.
TEST_F(TTerminalFixture, LocalEchoStaysOutOfTheRecording) {
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  const QString capture = Dir.Path() + QStringLiteral("/capture.txt");
  ASSERT_TRUE(Ks()->RecordFile(capture));
  Form->SetLocalEcho(true);
  Type(QStringLiteral("ver\r"));
  pty->Peer().Send("V1.2\r\n");
  ProcessUntil([&] { return Ks()->BufferCount() >= 6; }, 30000);
  Ks()->SetRecording(false);
  EXPECT_EQ(ReadAll(capture), QByteArray("V1.2\r\n"));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(Ks()->Data()), Ks()->BufferCount()), QByteArray("V1.2\r\n"));
  EXPECT_TRUE(Form->Terminal()->Text().contains(QStringLiteral("ver"))) << Form->Terminal()->Text().toStdString();
  EXPECT_TRUE(Form->Terminal()->Text().contains(QStringLiteral("V1.2")));
  // Without a connection the echo still shows and nothing is sent.
  Ks()->Disconnect();
  Type(QStringLiteral("q"));
  EXPECT_TRUE(Form->Terminal()->Text().contains(QStringLiteral("q")));
}

TEST_F(TTerminalFixture, MultiplexerWindowIsReadOnlyWithoutCommandPanel) {
  Form->show();
  EXPECT_TRUE(Form->Command_Panel->isVisible());
  Form->SetInstrument(new TksMultiplexer(Form.get()));
  EXPECT_TRUE(Form->Terminal()->Readonly());
  EXPECT_FALSE(Form->Command_Panel->isVisible());
  EXPECT_FALSE(Form->Status_Lights->isVisible());
  Form->SetInstrument(new TksInstrument(Form.get()));
  EXPECT_FALSE(Form->Terminal()->Readonly());
  EXPECT_TRUE(Form->Command_Panel->isVisible());
}

TEST_F(TTerminalFixture, LampsFollowTheLineStates) {
  struct TCase {
    TksCOMStatus Status;
    int Value;
    TStatusLight *TfrmTerminal::*Lamp;
    bool Lit;
  } cases[] = {
      {ksCTS, 1, &TfrmTerminal::Status_CTS, true},   {ksCTS, 0, &TfrmTerminal::Status_CTS, false},
      {ksRLSD, 1, &TfrmTerminal::Status_DCD, true},  {ksSetBreak, 1, &TfrmTerminal::Status_Break, true},
      {ksError, 2, &TfrmTerminal::Status_Error, true}, {ksRing, 1, &TfrmTerminal::Status_Ring, true},
      {ksRxChar, 0, &TfrmTerminal::Status_RXD, true}, {ksTxEmpty, 0, &TfrmTerminal::Status_TXD, true},
  };
  for (const TCase &c : cases) {
    Form->Status_Change(nullptr, c.Status, c.Value);
    EXPECT_EQ((Form.get()->*c.Lamp)->Lit(), c.Lit) << int(c.Status);
  }
  // RXD and TXD go out when the flicker timer fires.
  ProcessUntil([&] { return !Form->Status_RXD->Lit() && !Form->Status_TXD->Lit(); }, 30000);
  EXPECT_FALSE(Form->Status_RXD->Lit());
  EXPECT_FALSE(Form->Status_TXD->Lit());
  EXPECT_TRUE(Form->Status_CTS->Lit() == false && Form->Status_DCD->Lit());
  Form->Status_Clear();
  EXPECT_FALSE(Form->Status_DCD->Lit());
}

// Keys that come while a line end waits out its delay go after it, in order: Return, c and Up
// typed at once send the line end, then "c", then the line just ended.
TEST_F(TTerminalFixture, KeysTypedDuringTheLineDelayFollowInOrder) {
  TRealTimeLoop realTime;
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  Ks()->SendCR = true;
  Ks()->LineDelay = 1000;
  Type(QStringLiteral("ab"));
  const auto press = [&](Qt::Key Key, const char *Text) {
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(Form->Terminal(), new QKeyEvent(t, Key, Qt::NoModifier, QString::fromLatin1(Text)));
  };
  press(Qt::Key_Return, "\r");
  // c and Up come from the keyboard once the line end is out, while its delay runs
  QTimer typist;
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (pty->Peer().Size() < 4) return;
    typist.stop();
    press(Qt::Key_C, "c");
    press(Qt::Key_Up, "");
  });
  typist.start(5);
  pty->Peer().WaitForSize(7, 20000);
  ProcessFor(300);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("ab\r\ncab"));
}

// After Enter the command box is ready for the next command: what is typed replaces the last
// one, which Up or the drop-down still recall.
TEST_F(TTerminalFixture, TheNextCommandTypedReplacesTheLastOne) {
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  if (!FocusTheCommandBox()) GTEST_SKIP() << "the platform activates no window";
  QWidget *box = Form->Command;
  // the last "#" is sent as typed, not completed to "#020" from the history
  for (const char *command : {"#", "#020", "#"}) {
    QTest::keyClicks(box, QString::fromLatin1(command));
    QTest::keyClick(box, Qt::Key_Return);
  }
  pty->Peer().WaitForSize(12, 20000);
  ProcessFor(100);
  EXPECT_EQ(pty->Peer().Data(), QByteArray("#\r\n#020\r\n#\r\n"));
  EXPECT_EQ(Form->Command->itemText(1), QStringLiteral("#020"));
}

// A band of an image as text art, '#' for a dark pixel, from its first dark column to its last.
QByteArray DarkArt(const QImage &Image, int Top, int Height, int Left) {
  const QImage img = Image.convertToFormat(QImage::Format_RGB32);
  int first = img.width(), last = -1;
  for (int y = Top; y < std::min(Top + Height, img.height()); ++y)
    for (int x = Left; x < img.width() - Left; ++x)
      if (qGray(img.pixel(x, y)) < 128) first = std::min(first, x), last = std::max(last, x);
  QByteArray art;
  for (int y = Top; y < std::min(Top + Height, img.height()); ++y) {
    for (int x = first; x <= last; ++x) art += qGray(img.pixel(x, y)) < 128 ? '#' : '.';
    art += '\n';
  }
  return art;
}

// Row Row of the view's hex pane, inside the pane's frame.
QByteArray HexPaneRow(TtqBufferControl &View, int Row) {
  const int top = View.TextRect().top() + 2 + Row * View.CharSize().height();
  View.viewport()->grab(); // the pane shows the picture the text pane's painting draws
  return DarkArt(View.HexBox()->grab().toImage(), top, View.CharSize().height(), 5);
}

// Text drawn as the hex pane draws a row, on a blank picture of the pane's size.
QByteArray HexRowDrawn(TtqBufferControl &View, const QString &Text) {
  QImage img(View.HexBox()->size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  const int top = View.TextRect().top() + 2;
  {
    QPainter p(&img);
    p.setFont(View.font());
    p.setPen(Qt::black);
    p.drawText(10, top + p.fontMetrics().ascent(), Text);
  }
  return DarkArt(img, top, View.CharSize().height(), 5);
}

// The hex view shows and copies every byte received: line ends, NULs, bells and backspaces too
// (the text view lets a backspace erase, the hex view keeps it).
TEST_F(TTerminalFixture, HexViewShowsAndCopiesEveryByteReceived) {
  const struct {
    QByteArray Sent;
    QString Rows; // the copy, blanks left out
  } cases[] = {
      {"AB\r\nC\a", QStringLiteral("41420d0a\r\n4307\r\n")},
      {QByteArray("\0AB\b\a\r\n", 7), QStringLiteral("00414208070d0a\r\n")},
  };
  auto pty = Connect();
  if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
  Form->SetHex(true);
  auto trigger = [&](const QString &Text) {
    for (QAction *a : Form->findChildren<QAction *>())
      if (a->text() == Text) return a->trigger(), true;
    return false;
  };
  const auto copy = [&] {
    trigger(QStringLiteral("Select All"));
    trigger(QStringLiteral("Copy"));
    QString copied = QApplication::clipboard()->text();
    copied.remove(u' ');
    return copied;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Sent.toHex(' ').toStdString());
    ASSERT_TRUE(trigger(QStringLiteral("Clear Buffer")));
    const int before = Ks()->Received();
    pty->Peer().Send(c.Sent);
    ASSERT_TRUE(ProcessUntil([&] { return Ks()->Received() >= before + c.Sent.size(); }, 20000));
    ProcessUntil([&] { return copy() == c.Rows; }, 30000); // the view shows the bytes once it handled them
    EXPECT_EQ(copy(), c.Rows);
    // The pane's first row reads as the copy's first row, drawn in the view's font.
    Form->Terminal()->SetSel(-1, -1);
    QString hex = c.Rows.section(QStringLiteral("\r\n"), 0, 0);
    for (int i = int(hex.size()) - 2; i > 0; i -= 2) hex.insert(i, u' ');
    EXPECT_EQ(HexPaneRow(*Form->Terminal(), 0), HexRowDrawn(*Form->Terminal(), hex));
  }
}

TEST_F(TTerminalFixture, HexSwitchesTheOtherViewsOffAndLabelsNameThePort) {
  Form->SetHex(true);
  EXPECT_FALSE(Form->ExtChars());
  EXPECT_FALSE(Form->Codes());
  Form->UpdateLabels();
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Port: Unassigned Disconnected"));
  Ks()->SetPortName(QStringLiteral("/dev/ttyUSB7"));
  Form->UpdateLabels();
  EXPECT_TRUE(Form->windowTitle().startsWith(QStringLiteral("Port: "))) << Form->windowTitle().toStdString();
  EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" Disconnected")));
}

} // namespace

// The line delay after each line end runs the event loop, where a user may close the window
// (its close button, File > Exit): typed, sent or uploaded, the send stops there without touching
// the freed window.
TEST_F(TTerminalFixture, ClosedDuringTheLineDelayTheSendStops) {
  TRealTimeLoop realTime;
  const QString file = Dir.Path() + QStringLiteral("/lines.txt");
  WriteAll(file, "one\r\ntwo\r\nthree\r\n");
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    if (!Form) Form.reset(NewChildForm<TfrmTerminal>(nullptr));
    Form->show();
    auto pty = Connect();
    if (!pty->Ok()) GTEST_SKIP() << "socat is not available";
    Ks()->LineDelay = 5000; // long enough for the first line to reach the peer on a loaded machine
    // closed once the first line is out, inside its line delay
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (pty->Peer().Size() >= 5) Form.reset();
    });
    closer.start();
    if (way == 0) {
      Type(QStringLiteral("one\r"));
    } else if (way == 1) {
      Form->Command->setEditText(QStringLiteral("one"));
      Form->Command_Send_Button->click();
    } else {
      Dialogs->Answers.push_back(mrYes); // upload the file named?
      Form->UploadFile(file);
    }
    EXPECT_FALSE(Form);
    pty->Peer().WaitForSize(5, 30000);
    EXPECT_EQ(pty->Peer().Data(), "one\r\n") << "nothing after the window went";
  }
}
