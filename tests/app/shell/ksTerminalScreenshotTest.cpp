// Pictures of a terminal window receiving a stream (plain, hex and time stamps) and of the
// Terminal page's port list, for a person to look at: written only when QUILLET_SCREENSHOTS
// names a folder (run under Xvfb for the real platform's drawing).
#include "Ribbon.h"
#include "ShellTestSupport.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include "ksTerminalForm.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>

TEST(TerminalScreenshots, StreamInEachViewAndThePortList) {
  if (ShotFolder().isEmpty()) GTEST_SKIP() << "QUILLET_SCREENSHOTS not set";
  TShellCatalog catalog;
  TDialogScope dialogs;
  ClearChildForms();
  RegisterTerminalForm();
  auto main = NewMainForm<TCustomMainForm>();
  main->resize(1100, 620);
  main->show();
  auto *t = qobject_cast<TfrmTerminal *>(main->CreateChild(ChildFormRegister()[cfTerminal].FormClass, "Terminal"));
  auto *ks = dynamic_cast<TksInstrument *>(t->Instrument());
  ks->SetPortName(QStringLiteral("/dev/ttyUSB0"));
  // A CTD streaming its lines, with a tab and a stray control byte as real streams have.
  for (int i = 0; i < 40; ++i)
    ks->Receive(nullptr, QStringLiteral("%1\t%2 %3 %4 %5\r\n")
                             .arg(i + 1, 4)
                             .arg(1.25 + i * 0.25, 7, 'f', 3)
                             .arg(14.2 - i * 0.05, 7, 'f', 3)
                             .arg(42.1 + i * 0.01, 7, 'f', 3)
                             .arg(1502.4 + i * 0.1, 8, 'f', 2)
                             .toLatin1() +
                         (i % 9 == 4 ? QByteArray("\x07") : QByteArray()));
  for (int i = 0; i < 20; ++i)
    QApplication::processEvents();
  Shoot(*main, QStringLiteral("terminal-plain.png"));
  t->SetHex(true);
  Shoot(*main, QStringLiteral("terminal-hex.png"));
  t->SetHex(false);
  t->SetExtChars(true);
  t->SetTimeStamp(tmDateTime);
  Shoot(*main, QStringLiteral("terminal-timestamps.png"));
  // The port list of the Terminal page, dropped down.
  main->Toolbar()->SetActivePage(main->TerminalPage());
  main->Terminal_Port()->showPopup();
  for (int i = 0; i < 20; ++i)
    QApplication::processEvents();
  Shoot(*main, QStringLiteral("terminal-ribbon.png"));
  Shoot(*main->Terminal_Port()->view()->window(), QStringLiteral("terminal-port-list.png"));
  main->Terminal_Port()->hidePopup();
  main.reset();
  ClearChildForms();
}
