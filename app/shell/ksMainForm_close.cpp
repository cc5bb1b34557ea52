#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "PageControl.h"
#include "ksCommon.h"
#include "ksDockLayout.h"
#include "ksFileMenu.h"
#include "ksInstruments.h"
#include "ksMainForm.h"
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>

// The close runs every question first; only when all are answered does the window count as
// closing, so a Cancel anywhere leaves children, loading, progress and instruments as they were.
bool TCustomMainForm::CloseQuery() {
  try {
    File_Close_Execute(nullptr);
    FClosing = true;
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) FClosing = false;
    return canClose;
  } catch (...) {
    FClosing = false;
    HandleCurrentException();
    return false;
  }
}

void TCustomMainForm::closeEvent(QCloseEvent *event) {
  if (FCloseAccepted) {
    event->accept();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  try {
    FormClose(this);
  } catch (...) {
    // A descendant's last question cancelled: the window works on.
    FClosing = false;
    HandleCurrentException();
    event->ignore();
    return;
  }
  FCloseAccepted = true;
  event->accept();
}

bool TCustomMainForm::QueryClose(TObject *) { return true; }

void TCustomMainForm::File_Close_Execute(TObject *Sender) {
  FileMenu_Hide();
  bool recording = FInstrument && FInstrument->Recording();
  for (TCustomChildForm *c : Children())
    recording = recording || IsRecording(c);
  if (recording) throw Exception(QStringLiteral("Cannot close workspace whilst recording"));
  const std::vector<TCustomChildForm *> children = Children();
  bool quiet = false;
  if (FWorkspaceFileName.isEmpty() && children.size() == 1) {
    TCustomChildForm *only = children.front();
    quiet = only->inherits("TfrmTerminal") || (only->Instrument() && only->Instrument()->PortName().isEmpty());
  }
  if (!quiet && (!children.empty() || FModified)) {
    const QString name =
        FWorkspaceFileName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(FWorkspaceFileName).fileName();
    const int answer = MessageDlg(QStringLiteral("Save current workspace \"%1\"?").arg(name), mtWarning, mbYesNoCancel);
    if (answer == mrCancel) Abort();
    if (answer == mrYes) {
      FileMenu()->Save_Execute();
      // A Save As the user cancelled saved nothing: the workspace stays open.
      if (FWorkspaceFileName.isEmpty() || FModified) Abort();
    }
  }
  if (!QueryClose(Sender)) Abort();
  for (TCustomChildForm *c : Children())
    if (c->Instrument() && c->Instrument()->Connected()) try {
        c->Instrument()->Disconnect();
      } catch (...) {
        // the close query tries once more, with its pause
      }
  if (Sender) Workspace_Close(Sender);
}

void TCustomMainForm::FormCloseQuery(TObject *, bool &CanClose) {
  CanClose = true;
  for (TCustomChildForm *c : Children())
    if (c->Instrument() && c->Instrument()->Connected()) {
      c->Instrument()->Disconnect();
      DelayWithMessages(500);
    }
  FClosing = CanClose;
  // Settings that cannot be written are reported; they never keep the window open.
  try {
    WriteTerminalSettings();
  } catch (const Exception &) {
    HandleCurrentException();
  }
}

void TCustomMainForm::WriteTerminalSettings() {
  if (!Catalog) return;
  const QString s = QStringLiteral("Recent\\Terminal");
  auto checked = [this](const char *n) { return Action(QString::fromLatin1(n))->isChecked(); };
  TIniUpdate batch(Catalog->Registry());
  Catalog->WriteRegistryString(s, QStringLiteral("Device"), Terminal_Port()->currentText());
  Catalog->WriteRegistryString(s, QStringLiteral("COM"), Terminal_Port_COM()->currentText());
  Catalog->WriteRegistryString(s, QStringLiteral("TCP"), Terminal_Port_TCP()->currentText());
  Catalog->WriteRegistryString(s, QStringLiteral("BLE"), Terminal_Port_BLE()->currentText());
  Catalog->WriteRegistryBoolean(s, QStringLiteral("LocalEcho"), checked("Port_LocalEcho"));
  Catalog->WriteRegistryBoolean(s, QStringLiteral("WordWrap"), checked("Port_WordWrap"));
  if (checked("Port_TimeStamp_DateTime"))
    Catalog->WriteRegistryInteger(s, QStringLiteral("TimeStamp"), 1);
  else if (checked("Port_TimeStamp_Relative"))
    Catalog->WriteRegistryInteger(s, QStringLiteral("TimeStamp"), 2);
  Catalog->WriteRegistryBoolean(s, QStringLiteral("ExtChars"), checked("Port_ExtChars"));
  Catalog->WriteRegistryBoolean(s, QStringLiteral("Codes"), checked("Port_Codes"));
  Catalog->WriteRegistryBoolean(s, QStringLiteral("Hex"), checked("Port_Hex"));
}

void TCustomMainForm::FormClose(TObject *Sender) { Workspace_Close(Sender); }

void TCustomMainForm::Workspace_Close(TObject *Sender) {
  Record_Stop_Execute(Sender);
  SetWorkspaceFileName(QString());
  // Nothing is left to save: an empty workspace asks no question at the next open.
  SetModified(false);
  DisableRedraw();
  struct TDone {
    TCustomMainForm *f;
    ~TDone() { f->EnableRedraw(); }
  } done{this};
  for (std::vector<TCustomChildForm *> c = Children(); !c.empty(); c = Children())
    delete c.back();
  for (int i = Pages()->PageCount() - 1; i >= 0; --i)
    delete Pages()->Pages(i);
  FChildIndex = 0;
}
