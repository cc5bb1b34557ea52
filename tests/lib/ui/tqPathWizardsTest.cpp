/*
 * Tests SelectDirectory and TCustomPathWizard on cancelling, on missing folders under each create
 * option, on the Retry, Yes and Cancel answers to the create question, on folders that cannot be
 * made, and on the folder history kept under a settings key. TDialogScope gives scripted folder
 * choices in Files and message answers in Answers, and it collects the titles and messages shown
 * in Shown. Wizard runs are modal, so RunPathWizard drives each visible run from a timer by
 * playing the next script in its queue.
 */
#include "tqPathWizards.h"
#include "Registry.h"
#include "TestSupport.h"
#include <QFileInfo>
#include <QTimer>

namespace {
// All three create options together: allow, perform and prompt.
const TSelectDirOpts AllOptions = sdAllowCreate | sdPerformCreate | sdPrompt;

// Runs the wizard's Execute with one script per modal run; each script must close the wizard.
bool RunPathWizard(TCustomPathWizard &w, const QString &Title, const QString &Key, QString &Path,
                   TSelectDirOpts Options, std::deque<std::function<void()>> Scripts) {
  // A zero-interval timer fires once Execute's modal loop is running and keeps firing; ticks that
  // come while the wizard is hidden, such as between a Retry and the next run, do nothing.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!w.isVisible()) return;
    // A run with no script left fails the test, and closing with mrCancel keeps the modal loop
    // from hanging.
    if (Scripts.empty()) {
      ADD_FAILURE() << "an unexpected run of the wizard";
      w.done(mrCancel);
      return;
    }
    auto script = std::move(Scripts.front());
    // The script is popped before it runs, so each script serves exactly one run.
    Scripts.pop_front();
    script();
    // A script that left the wizard open would get the next script on the next tick; failing and
    // cancelling here keeps runs and scripts paired.
    if (w.isVisible()) {
      ADD_FAILURE() << "the script left the wizard open";
      w.done(mrCancel);
    }
  });
  timer.start(0);
  // If Execute throws, as it does with "User Cancelled", the leftover check below is skipped and
  // the exception goes to the caller, where ErrorOf catches it.
  const bool result = w.Execute(Title, Key, Path, Options);
  EXPECT_TRUE(Scripts.empty()) << "runs left over";
  return result;
}

// Typing into the frame's lookup field is how a script chooses a folder.
void Choose(TCustomPathWizard &w, const QString &Folder) { w.Path_Frame->Lookup->setEditText(Folder); }

// Returns the message of an Exception thrown by Step, or "no error" when Step returns; other
// exception types pass through.
QString ErrorOf(const std::function<void()> &Step) {
  try {
    Step();
  } catch (const Exception &e) {
    return e.Message();
  }
  return "no error";
}
} // namespace

TEST(tqPathWizards, CancelledKeepsTheStartFolder) {
  TDialogScope dialogs;
  dialogs->Files = {""};
  QString folder = "x";
  // The only scripted choice is empty, so SelectDirectory returns false and sets the folder to the
  // start folder, not to its old value "x".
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
  // The returned folder gains a trailing slash, and so do the paths quoted in messages.
  EXPECT_EQ(folder, second + "/");
  EXPECT_TRUE(QFileInfo(second).isDir());
  EXPECT_FALSE(QFileInfo(first).exists());
  // Shown[0] is the folder dialog's title; Shown[1] is the create question for the first folder.
  EXPECT_EQ(dialogs->Shown[1], "Folder \"" + first + "/\" does not exist\n\nDo you want to create it?");

  dialogs->Files = {first};
  dialogs->Answers = {mrCancel};
  try {
    SelectDirectory("Select", "/start/", AllOptions, folder);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "User Cancelled");
  }
  // Even after the throw, the folder variable holds the start folder.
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
  // With no option, the missing folder brings an error, then a second folder dialog whose existing
  // choice is accepted; both scripted choices are used.
  EXPECT_TRUE(SelectDirectory("Select", "", {}, folder));
  EXPECT_EQ(folder, tmp.Path() + "/");
  EXPECT_TRUE(dialogs->Shown.contains("Folder \"" + missing + "/\" does not exist"));

  // A folder that cannot be made: Cancel ends with "User Cancelled".
  QFile blocker(tmp.File("file"));
  // A plain file in the place of a parent folder makes the path impossible to create.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  dialogs->Files = {tmp.File("file") + "/sub"};
  dialogs->Answers = {mrCancel};
  // Perform-create without prompt tries at once; the failure message is answered Cancel, which
  // throws.
  EXPECT_THROW(SelectDirectory("Select", "", sdPerformCreate, folder), Exception);
  EXPECT_EQ(dialogs->Shown.last(), "Unable to create folder \"" + tmp.File("file") + "/sub/\"");
}

TEST(tqCustomPathWizard, OnePageAroundTheFrameCancelKeepsThePath) {
  TDialogScope dialogs;
  TCustomPathWizard w;
  // A new wizard has the default title and one page, "Path", that holds the frame.
  EXPECT_EQ(w.windowTitle(), "Select Directory");
  EXPECT_EQ(w.Path_Page->Caption(), "Path");
  EXPECT_EQ(w.Path_Frame->parentWidget(), w.Path_Page);
  QString path = "/start/";
  // Execute sets the title from its Title argument; with the tab bar and Next hidden and Finish
  // enabled, the single page finishes directly.
  EXPECT_FALSE(RunPathWizard(w, "Select folder to save exported files into", "", path, AllOptions, {[&] {
                               EXPECT_EQ(w.windowTitle(), "Select folder to save exported files into");
                               EXPECT_FALSE(w.Pages->TabBar()->isVisible());
                               EXPECT_TRUE(w.Next->isHidden());
                               EXPECT_TRUE(w.Finish->isEnabled());
                               EXPECT_EQ(w.Path_Frame->Lookup->currentText(), "/start/");
                               EXPECT_EQ(w.Path_Frame->Lookup->count(), 0); // no key: no history
                               w.Cancel->click();
                             }}));
  EXPECT_EQ(path, "/start/");
  // Cancel returns false without validating, so the path is unchanged and no message appears.
  EXPECT_TRUE(dialogs->Shown.isEmpty());

  // A frame freed elsewhere is forgotten.
  delete w.Path_Frame.data();
  // Path_Frame becomes null when its frame is deleted, after which Path() is "" and validating the
  // page passes.
  EXPECT_TRUE(w.Path_Frame.isNull());
  EXPECT_EQ(w.Path(), "");
  EXPECT_TRUE(w.ValidatePage(&w, w.Path_Page, true));
}

TEST(tqCustomPathWizard, MissingFolderWithAllOptionsAsksOnFinish) {
  TTempDir tmp;
  TDialogScope dialogs;
  const QString nested = tmp.Path() + "/one/two";
  TCustomPathWizard w;
  QString path;
  // Retry keeps the wizard open; Yes creates the folder with its parents.
  dialogs->Answers = {mrRetry, mrYes};
  EXPECT_TRUE(RunPathWizard(w, "Select folder to save recorded files into", "", path, AllOptions, {[&] {
                              Choose(w, nested);
                              w.Finish->click();
                              // The first Finish gets Retry and the wizard stays open; the second
                              // gets Yes, which creates the folder and closes the wizard.
                              EXPECT_TRUE(w.isVisible());
                              EXPECT_EQ(dialogs->Shown.last(),
                                        "Folder \"" + nested + "/\" does not exist\n\nDo you want to create it?");
                              w.Finish->click();
                            }}));
  EXPECT_EQ(path, nested + "/");
  EXPECT_TRUE(QFileInfo(nested).isDir());

  // Cancel ends the run with "User Cancelled"; the path keeps its value.
  const QString other = tmp.Path() + "/three";
  // The Cancel answer throws out of Execute, so ErrorOf gets the message, the path keeps its last
  // value and the wizard is closed.
  dialogs->Answers = {mrCancel};
  EXPECT_EQ(ErrorOf([&] {
              RunPathWizard(w, "", "", path, AllOptions, {[&] {
                              Choose(w, other);
                              w.Finish->click();
                            }});
            }),
            "User Cancelled");
  EXPECT_EQ(path, nested + "/");
  EXPECT_FALSE(QFileInfo(other).exists());
  EXPECT_FALSE(w.isVisible());
}

TEST(tqCustomPathWizard, CreateOptions) {
  TTempDir tmp;
  TDialogScope dialogs;
  const QString missing = tmp.Path() + "/later";
  QString path;
  {
    // Allowed alone: returned without a question and not created.
    TCustomPathWizard w;
    // With sdAllowCreate alone, the missing folder is accepted as typed.
    EXPECT_TRUE(RunPathWizard(w, "", "", path, sdAllowCreate, {[&] {
                                Choose(w, missing);
                                w.Finish->click();
                              }}));
    EXPECT_EQ(path, missing + "/");
    EXPECT_FALSE(QFileInfo(missing).exists());
    EXPECT_TRUE(dialogs->Shown.isEmpty());
  }
  {
    // No option: the error on the page, which stays until an existing folder is chosen.
    TCustomPathWizard w;
    // Both choices happen in one run: the first Finish leaves the wizard open, and the second,
    // with an existing folder, closes it.
    EXPECT_TRUE(RunPathWizard(w, "", "", path, {}, {[&] {
                                Choose(w, missing);
                                w.Finish->click();
                                EXPECT_TRUE(w.isVisible());
                                Choose(w, tmp.Path());
                                w.Finish->click();
                              }}));
    EXPECT_EQ(path, tmp.Path() + "/");
    EXPECT_EQ(dialogs->Shown, QStringList{"Folder \"" + missing + "/\" does not exist"});
  }
  {
    // Created without a question; a folder that cannot be made offers Retry (the wizard again)
    // and Cancel ("User Cancelled").
    QFile blocker(tmp.File("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = tmp.File("file") + "/sub";
    dialogs->Shown.clear();
    // The single Retry answer goes to the "Unable to create" message, which ends the run; the
    // wizard opens again for the second script with the bad path still in its field.
    dialogs->Answers = {mrRetry};
    TCustomPathWizard w;
    EXPECT_TRUE(RunPathWizard(w, "", "", path, sdPerformCreate,
                              {[&] {
                                 Choose(w, bad);
                                 w.Finish->click();
                               },
                               [&] {
                                 EXPECT_EQ(w.Path_Frame->Lookup->currentText(), bad);
                                 Choose(w, missing);
                                 w.Finish->click();
                               }}));
    EXPECT_EQ(path, missing + "/");
    // The second choice is created without a question, and only the one failure message was shown.
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(dialogs->Shown, QStringList{"Unable to create folder \"" + bad + "/\""});

    // Cancel on the same failure throws, and path keeps the folder made in the previous run.
    dialogs->Answers = {mrCancel};
    EXPECT_EQ(ErrorOf([&] {
                RunPathWizard(w, "", "", path, sdPerformCreate, {[&] {
                                Choose(w, bad);
                                w.Finish->click();
                              }});
              }),
              "User Cancelled");
    EXPECT_EQ(path, missing + "/");
  }
}

TEST(tqCustomPathWizard, HistoryKeyOffersAndKeepsTheChosenFolder) {
  TTempDir tmp;
  TDialogScope dialogs;
  // Settings are read and written under the temporary folder; the restorer's destructor clears
  // that setting when the test leaves, whichever way it leaves.
  SetSettingsFolder(tmp.Path());
  struct TRestore {
    ~TRestore() { SetSettingsFolder(QString()); }
  } restore;
  {
    TRegistryIniFile ini("software\\Tarnwick");
    TStringList items;
    for (int i = 0; i < 25; ++i)
      items.Add(QString("/data/%1/").arg(i));
    // Writes the 25 folders to the "Export" list section.
    WriteListSection(&ini, "Export", &items, 0);
  }
  TCustomPathWizard w;
  QString path;
  EXPECT_TRUE(RunPathWizard(w, "", "Export", path, {}, {[&] {
                              // The key loads all 25 folders into the field's list, with the first
                              // one as the current text.
                              EXPECT_EQ(w.Path_Frame->Lookup->count(), 25);
                              EXPECT_EQ(w.Path_Frame->Lookup->currentText(), "/data/0/");
                              Choose(w, tmp.Path());
                              w.Finish->click();
                            }}));
  EXPECT_EQ(path, tmp.Path() + "/");
  TRegistryIniFile ini("software\\Tarnwick");
  TStringList stored;
  QString current;
  EXPECT_TRUE(ReadListSection(&ini, "Export", &stored, current));
  EXPECT_EQ(current, tmp.Path() + "/");
  // Finishing stores the chosen folder as current and trims the list to 20, with "/data/0/" pushed
  // down to second place.
  EXPECT_EQ(stored.Count(), 20);
  EXPECT_EQ(stored.Strings(1), "/data/0/");
}
