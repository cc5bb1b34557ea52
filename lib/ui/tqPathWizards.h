#pragma once
// The program's folder picker, and the one-page wizard around the path frame.
#include "rtlBase.h"
#include "tqPaths.h"
#include "tqWizards.h"
#include <QFlags>
#include <QPointer>
#include <exception>

enum TSelectDirOpt {
  sdAllowCreate = 0x1,   // a folder that does not exist may be chosen
  sdPerformCreate = 0x2, // and is created (with its missing parents)
  sdPrompt = 0x4,        // after the user agreed to create it
};
Q_DECLARE_FLAGS(TSelectDirOpts, TSelectDirOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSelectDirOpts)

// A wizard of one page ("Path") that holds a folder frame filling it.
class TCustomPathWizard : public TCustomWizard {
  Q_OBJECT
public:
  explicit TCustomPathWizard(QWidget *AOwner = nullptr);

  TTabSheet *Path_Page;
  // Null once the frame was freed elsewhere.
  QPointer<TLocatePathFrame> Path_Frame;

  QString Path() const;
  void SetPath(const QString &Value);

  // The path page (or the whole wizard) is the frame's check. A "User Cancelled" answer ends
  // the modal run; Execute then raises it.
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override;

  using TCustomWizard::Execute;
  // Runs the wizard on sFilePath with sTitle as caption; with sKey the folder field offers the
  // history kept under that key, and the chosen folder goes to its top. After Finish a missing
  // folder is created when the options say so (Cancel or Retry when that fails), accepted with
  // sdAllowCreate alone, else an error is raised. True with sFilePath the folder (ending with
  // "/"); false when cancelled.
  bool Execute(const QString &sTitle, const QString &sKey, QString &sFilePath, TSelectDirOpts Options);

private:
  std::exception_ptr FRunError;
};

// Asks for a folder through the dialog service, starting at StartFolder. A chosen folder is
// checked as the options say: a missing one without sdAllowCreate is an error and the question
// comes again; with sdPrompt the user is asked whether to create it (Yes creates, Retry asks for
// another folder, Cancel raises "User Cancelled"); a folder that cannot be created offers Cancel
// or Retry. True with Folder the chosen folder (ending with "/"); false with Folder =
// StartFolder when the user cancels the question.
bool SelectDirectory(const QString &Title, const QString &StartFolder, TSelectDirOpts Options, QString &Folder);
