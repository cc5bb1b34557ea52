#include "tqPathWizards.h"
#include "Dialogs.h"
#include "tqFunctions.h"
#include <QDir>
#include <QFileInfo>

namespace {
QString Quoted(const QString &Path) { return u'"' + Path + u'"'; }
QString Missing(const QString &Path) {
  return QStringLiteral("Folder ") + Quoted(Path) + QStringLiteral(" does not exist");
}

enum TAnswer { aAccept, aAskAgain };

// The checks of a chosen folder: those of the path page on Finish, then the creation.
TAnswer CheckFolder(const QString &Path, TSelectDirOpts Options) {
  const bool allowCreate = Options & (sdAllowCreate | sdPerformCreate);
  bool performCreate = allowCreate && (Options & sdPerformCreate);
  const bool promptCreate = performCreate && (Options & sdPrompt);
  if (QFileInfo(Path).isDir()) return aAccept;
  if (!allowCreate) {
    MessageDlg(Missing(Path), mtError, Btn(mbOK));
    return aAskAgain;
  }
  if (promptCreate) {
    switch (MessageDlg(Missing(Path) + QStringLiteral("\n\nDo you want to create it?"), mtConfirmation,
                       Btn(mbYes) | Btn(mbCancel) | Btn(mbRetry))) {
    case mrYes:
      break;
    case mrRetry:
      return aAskAgain;
    default:
      throw Exception(QStringLiteral("User Cancelled"));
    }
  }
  if (!performCreate) return aAccept;
  while (!QDir().mkpath(Path) || !QFileInfo(Path).isDir()) {
    if (MessageDlg(QStringLiteral("Unable to create folder ") + Quoted(Path), mtError, Btn(mbCancel) | Btn(mbRetry)) !=
        mrRetry)
      throw Exception(QStringLiteral("User Cancelled"));
  }
  return aAccept;
}
} // namespace

bool SelectDirectory(const QString &Title, const QString &StartFolder, TSelectDirOpts Options, QString &Folder) {
  Folder = StartFolder;
  QString start = StartFolder;
  for (;;) {
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Folder;
    r.Title = Title;
    r.InitialDir = start;
    if (!Dialogs().FileDialog(r) || r.Result.isEmpty()) {
      Folder = StartFolder;
      return false;
    }
    const QString path = MakeCleanFolderName(r.Result, QStringLiteral(" &"));
    if (CheckFolder(path, Options) == aAccept) {
      Folder = path;
      return true;
    }
    start = path;
  }
}
