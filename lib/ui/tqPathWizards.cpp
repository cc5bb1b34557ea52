/*
 * Chooses a folder in one of two ways: SelectDirectory loops around the folder dialog, and
 * TCustomPathWizard is a wizard whose path page holds a TLocatePathFrame. Both apply the same
 * rules from the options. An existing folder is accepted. A missing one may be created only with
 * sdAllowCreate or sdPerformCreate, is actually created only with sdPerformCreate, and is asked
 * about first only with sdPrompt. Cancelling a question raises an Exception. When the wizard is
 * showing, it keeps that exception, closes, and Execute rethrows it.
 */
#include "tqPathWizards.h"
#include "AlignLayout.h"
#include "Dialogs.h"
#include "tqFunctions.h"
#include <QDir>
#include <QFileInfo>

namespace {
// Where the frame keeps the folder history of a key.
const QString HistoryRoot = QStringLiteral("software\\Tarnwick");

QString InQuotes(const QString &Path) { return u'"' + Path + u'"'; }
QString Missing(const QString &Path) {
  return QStringLiteral("Folder ") + InQuotes(Path) + QStringLiteral(" does not exist");
}

enum TAnswer { aAccept, aAskAgain };

// The checks of a chosen folder: those of the path page on Finish, then the creation.
TAnswer CheckFolder(const QString &Path, TSelectDirOpts Options) {
  // Each flag depends on the one before: sdPerformCreate alone also allows creation, and sdPrompt
  // has no effect without performing creation.
  const bool allowCreate = Options & (sdAllowCreate | sdPerformCreate);
  bool performCreate = allowCreate && (Options & sdPerformCreate);
  const bool promptCreate = performCreate && (Options & sdPrompt);
  if (QFileInfo(Path).isDir()) return aAccept;
  if (!allowCreate) {
    MessageDlg(Missing(Path), mtError, Btn(mbOK));
    return aAskAgain;
  }
  if (promptCreate) {
    // Yes goes on to create the folder, Retry reopens the dialog, and any other answer raises.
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
  // Creation is allowed but not performed here, so the missing folder is accepted as it is.
  if (!performCreate) return aAccept;
  // mkpath alone is not trusted; the path must also be a directory afterwards. Each failure asks
  // again until the user answers other than Retry.
  while (!QDir().mkpath(Path) || !QFileInfo(Path).isDir()) {
    if (MessageDlg(QStringLiteral("Unable to create folder ") + InQuotes(Path), mtError,
                   Btn(mbCancel) | Btn(mbRetry)) != mrRetry)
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
    // A cancelled or empty choice returns false and leaves Folder at StartFolder.
    if (!Dialogs().FileDialog(r) || r.Result.isEmpty()) {
      Folder = StartFolder;
      return false;
    }
    const QString path = MakeCleanFolderName(r.Result, QStringLiteral(" &"));
    if (CheckFolder(path, Options) == aAccept) {
      Folder = path;
      return true;
    }
    // The rejected path becomes the start of the next dialog.
    start = path;
  }
}

TCustomPathWizard::TCustomPathWizard(QWidget *AOwner) : TCustomWizard(AOwner) {
  setObjectName(QStringLiteral("CustomPathWizard"));
  setWindowTitle(QStringLiteral("Select Directory"));
  Path_Page = new TTabSheet(Pages);
  Path_Page->setObjectName(QStringLiteral("Path_Page"));
  Path_Page->SetCaption(QStringLiteral("Path"));
  auto *layout = new TAlignLayout(Path_Page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *frame = new TLocatePathFrame(Path_Page);
  frame->setObjectName(QStringLiteral("Path_Frame"));
  layout->AddWidget(frame, alClient);
  Path_Frame = frame;
}

QString TCustomPathWizard::Path() const { return Path_Frame ? Path_Frame->Path() : QString(); }

void TCustomPathWizard::SetPath(const QString &Value) {
  if (Path_Frame) Path_Frame->SetPath(Value);
}

bool TCustomPathWizard::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  // Pages other than the path page, or a wizard without a frame, are left to the base class.
  if ((Page && Page != Path_Page) || !Path_Frame) return TCustomWizard::ValidatePage(Sender, Page, Prompt);
  try {
    return Path_Frame->Validate(Prompt);
  } catch (const Exception &) {
    // While the wizard is hidden, the exception goes straight to the caller.
    if (!isVisible()) throw;
    // The user gave up on the question: the run ends and Execute reports it to its caller.
    FRunError = std::current_exception();
    done(mrCancel);
    return false;
  }
}

bool TCustomPathWizard::Execute(const QString &sTitle, const QString &sKey, QString &sFilePath,
                                TSelectDirOpts Options) {
  if (!Path_Frame) return false;
  TLocatePathFrame *f = Path_Frame;
  // These are the same derivations as in CheckFolder.
  const bool allowCreate = Options & (sdAllowCreate | sdPerformCreate);
  f->SetAllowCreate(allowCreate);
  f->SetPerformCreate(allowCreate && (Options & sdPerformCreate));
  f->SetPromptCreate(f->PerformCreate() && (Options & sdPrompt));
  if (!sTitle.isEmpty()) setWindowTitle(sTitle);
  if (!sKey.isEmpty())
    f->ReadFromRegistry(HistoryRoot, sKey);
  else
    f->Lookup->clear(); // no history to offer
  if (!sFilePath.isEmpty()) f->SetPath(sFilePath);

  for (;;) {
    FRunError = nullptr;
    // A failed creation followed by Retry below comes back here and shows the wizard again.
    const bool finished = TCustomWizard::Execute(true, -1);
    // std::exchange clears FRunError before the exception is rethrown, so the next Execute starts
    // clean.
    if (FRunError) std::rethrow_exception(std::exchange(FRunError, nullptr));
    if (!finished || !Path_Frame) return false;
    const QString path = f->Path();
    if (QFileInfo(path).isDir()) break;
    if (!f->PerformCreate()) {
      // A missing folder without PerformCreate is accepted if creation is allowed, and raises
      // otherwise.
      if (f->AllowCreate()) break;
      throw Exception(Missing(path));
    }
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) break;
    if (MessageDlg(QStringLiteral("Unable to create folder ") + InQuotes(path), mtError,
                   Btn(mbCancel) | Btn(mbRetry)) != mrRetry)
      throw Exception(QStringLiteral("User Cancelled"));
  }
  sFilePath = f->Path();
  // The folder history is written only after a folder has been accepted.
  if (!sKey.isEmpty()) f->WriteToRegistry(HistoryRoot, sKey);
  return true;
}
