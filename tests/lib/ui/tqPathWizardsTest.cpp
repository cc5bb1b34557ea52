#include "tqPathWizards.h"
#include "TestSupport.h"
#include <QFileInfo>

namespace {
const TSelectDirOpts AllOptions = sdAllowCreate | sdPerformCreate | sdPrompt;
}

TEST(tqPathWizards, CancelledKeepsTheStartFolder) {
  TDialogScope dialogs;
  dialogs->Files = {""};
  QString folder = "x";
  EXPECT_FALSE(SelectDirectory("Select folder to save exported files into", "/start/", AllOptions, folder));
  EXPECT_EQ(folder, "/start/");
  EXPECT_EQ(dialogs->Shown, QStringList({"Select folder to save exported files into"}));
}

TEST(tqPathWizards, MissingFolderWithAllOptionsAsksToCreateIt) {
  TTempDir tmp;
  TDialogScope dialogs;
  const QString first = tmp.Path() + "/one/two", second = tmp.Path() + "/three";
  // Retry asks for a folder again; Yes creates it with its missing parents.
  dialogs->Files = {first, second};
  dialogs->Answers = {mrRetry, mrYes};
  QString folder;
  EXPECT_TRUE(SelectDirectory("Select folder to save recorded files into", "", AllOptions, folder));
  EXPECT_EQ(folder, second + "/");
  EXPECT_TRUE(QFileInfo(second).isDir());
  EXPECT_FALSE(QFileInfo(first).exists());
  EXPECT_EQ(dialogs->Shown[1], "Folder \"" + first + "/\" does not exist\n\nDo you want to create it?");

  dialogs->Files = {first};
  dialogs->Answers = {mrCancel};
  try {
    SelectDirectory("Select", "/start/", AllOptions, folder);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "User Cancelled");
  }
  EXPECT_EQ(folder, "/start/");
}

TEST(tqPathWizards, CreateOptionsAlone) {
  TTempDir tmp;
  TDialogScope dialogs;
  const QString missing = tmp.Path() + "/later";
  QString folder;
  // Allowed alone: returned, not created, no question.
  dialogs->Files = {missing};
  EXPECT_TRUE(SelectDirectory("Select", "", sdAllowCreate, folder));
  EXPECT_EQ(folder, missing + "/");
  EXPECT_FALSE(QFileInfo(missing).exists());
  EXPECT_EQ(dialogs->Shown.size(), 1);

  // No option: the error, then the question comes again.
  dialogs->Files = {missing, tmp.Path()};
  EXPECT_TRUE(SelectDirectory("Select", "", {}, folder));
  EXPECT_EQ(folder, tmp.Path() + "/");
  EXPECT_TRUE(dialogs->Shown.contains("Folder \"" + missing + "/\" does not exist"));

  // A folder that cannot be made: Cancel ends with "User Cancelled".
  QFile blocker(tmp.File("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  dialogs->Files = {tmp.File("file") + "/sub"};
  dialogs->Answers = {mrCancel};
  EXPECT_THROW(SelectDirectory("Select", "", sdPerformCreate, folder), Exception);
  EXPECT_EQ(dialogs->Shown.last(), "Unable to create folder \"" + tmp.File("file") + "/sub/\"");
}
