#pragma once
// The program's folder picker.
#include "rtlBase.h"
#include <QFlags>

enum TSelectDirOpt {
  sdAllowCreate = 0x1,   // a folder that does not exist may be chosen
  sdPerformCreate = 0x2, // and is created (with its missing parents)
  sdPrompt = 0x4,        // after the user agreed to create it
};
Q_DECLARE_FLAGS(TSelectDirOpts, TSelectDirOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSelectDirOpts)

// Asks for a folder through the dialog service, starting at StartFolder. A chosen folder is
// checked as the options say: a missing one without sdAllowCreate is an error and the question
// comes again; with sdPrompt the user is asked whether to create it (Yes creates, Retry asks for
// another folder, Cancel raises "User Cancelled"); a folder that cannot be created offers Cancel
// or Retry. True with Folder the chosen folder (ending with "/"); false with Folder =
// StartFolder when the user cancels the question.
bool SelectDirectory(const QString &Title, const QString &StartFolder, TSelectDirOpts Options, QString &Folder);
