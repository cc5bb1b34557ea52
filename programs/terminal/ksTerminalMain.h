#pragma once
// Terminal's main window: always at least one terminal window, each with an instrument and a
// port of its own; a window's text recorded to a file; the windows connected and disconnected
// one by one from the Connect button's menu or all together; and, with the Debug switch, the
// boot-load wizard for the level gauges' firmware.
#include "ksBootLoadWizard.h"
#include "ksMainForm.h"
#include "ksRecordingWizard.h"

class QMenu;
class TfrmTerminal;

class TfrmTerminalMain : public TCustomMainForm {
  Q_OBJECT
public:
  explicit TfrmTerminalMain(QWidget *parent = nullptr);
  ~TfrmTerminalMain() override;

  QMenu *Terminal_Connect_Menu;
  QAction *Terminal_Connect_Separater, *Terminal_Connect_All, *Terminal_Disconnect_All;
  TRibbonGroup *Terminal_Tools;
  QAction *Terminal_BootLoad_Action;
  QToolButton *Terminal_BootLoad;
  // The terminal window chosen at start-up.
  TfrmTerminal *FTerminal = nullptr;

  TwizBootLoad *BootLoadWizard() const { return FBootLoad; }
  TwizRecord *RecordingWizard() const { return FRecord; }

  void FormCreate(TObject *Sender) override;
  void FormShow(TObject *Sender) override;
  void Child_Update(TObject *Sender) override;
  void Update_Children(TObject *Sender) override;
  void Record_Start_Execute(TObject *Sender) override;
  // Stop ends the active terminal window's recording without asking; Pause cannot hold a
  // window's recording, only the base's raw capture.
  void Record_Stop_Execute(TObject *Sender) override;
  void Record_Update(TObject *Sender) override;
  TCustomChildForm *CreateChild(const TChildFormClass &FormClass, const QString &Caption) override;
  // Workspaces and templates; any other file is refused saying what Terminal opens.
  void OpenFile(TObject *Sender, const QString &FileName) override;

  void Connect_Menu_Popup(TObject *Sender);
  // Sender: a window item of the Connect menu; its data is the child window's index.
  void Child_Connect(QAction *Sender);
  void Child_Disconnect(QAction *Sender);
  void Terminal_BootLoad_Execute(TObject *Sender);

private:
  void ApplyCommandLine();
  void StopRecording(TfrmTerminal *Terminal);
  QPointer<TwizBootLoad> FBootLoad;
  QPointer<TwizRecord> FRecord;
};
