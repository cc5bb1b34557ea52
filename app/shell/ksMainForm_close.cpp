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
  // A workspace saved or opened and not changed since has nothing to save.
  const bool unchanged = !FWorkspaceFileName.isEmpty() && !FModified && WorkspaceState() == FSavedState;
  if (!quiet && !unchanged && (!children.empty() || FModified)) {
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

QList<QPair<QString, QVariant>> TCustomMainForm::TerminalSettings() {
  auto checked = [this](const char *n) { return Action(QString::fromLatin1(n))->isChecked(); };
  const QVariant stamp = checked("Port_TimeStamp_DateTime")   ? QVariant(1)
                         : checked("Port_TimeStamp_Relative") ? QVariant(2)
                                                              : QVariant();
  return {{QStringLiteral("Device"), Terminal_Port()->currentText()},
          {QStringLiteral("COM"), Terminal_Port_COM()->currentText()},
          {QStringLiteral("TCP"), Terminal_Port_TCP()->currentText()},
          {QStringLiteral("BLE"), Terminal_Port_BLE()->currentText()},
          {QStringLiteral("LocalEcho"), checked("Port_LocalEcho")},
          {QStringLiteral("WordWrap"), checked("Port_WordWrap")},
          {QStringLiteral("TimeStamp"), stamp},
          {QStringLiteral("ExtChars"), checked("Port_ExtChars")},
          {QStringLiteral("Codes"), checked("Port_Codes")},
          {QStringLiteral("Hex"), checked("Port_Hex")}};
}

// Both programs keep these under one key: each writes only what the user changed in it, so two
// closed at once keep each one's changes.
void TCustomMainForm::WriteTerminalSettings() {
  if (!Catalog) return;
  const QString s = QStringLiteral("Recent\\Terminal");
  const auto now = TerminalSettings();
  TIniUpdate batch(Catalog->Registry());
  for (const auto &[name, value] : now) {
    if (!value.isValid() || (FTerminalSettingsTaken && FTerminalSettingsKept.value(name) == value)) continue;
    if (value.typeId() == QMetaType::Bool)
      Catalog->WriteRegistryBoolean(s, name, value.toBool());
    else if (value.typeId() == QMetaType::Int)
      Catalog->WriteRegistryInteger(s, name, value.toInt());
    else
      Catalog->WriteRegistryString(s, name, value.toString());
  }
  FTerminalSettingsKept.clear();
  for (const auto &[name, value] : now)
    FTerminalSettingsKept.insert(name, value);
  FTerminalSettingsTaken = true;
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
