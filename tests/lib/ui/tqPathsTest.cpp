/*
 * Tests TLocatePathFrame: its folder field and file-system tree following each other, validation
 * of a missing folder under each create option and of an empty filter, the folder history read
 * from and written to settings, and the labels beside its two fields.
 */
#include "tqPaths.h"
#include "Registry.h"
#include "TestSupport.h"
#include "tqWizards.h"
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QTreeView>

namespace {
// Lists the combo's item texts in order.
QStringList Items(const QComboBox *b) {
  QStringList out;
  for (int i = 0; i < b->count(); ++i)
    out << b->itemText(i);
  return out;
}
} // namespace

TEST(tqPaths, FieldAndTreeFollowEachOtherWithoutLooping) {
  TTempDir tmp;
  QDir(tmp.Path()).mkpath("a/b");
  const QString ab = tmp.Path() + "/a/b";
  TLocatePathFrame f;

  // The path has two missing levels below the existing a/b.
  f.SetPath(ab + "/missing/deeper");
  EXPECT_EQ(f.Lookup->currentText(), ab + "/missing/deeper"); // the field keeps what was given
  EXPECT_EQ(f.BrowserPath(), ab);                             // the tree the deepest existing folder
  // Path() adds a trailing slash to the field's text.
  EXPECT_EQ(f.Path(), ab + "/missing/deeper/");

  f.Lookup->setEditText(tmp.Path() + "/a/"); // typed
  EXPECT_EQ(f.BrowserPath(), tmp.Path() + "/a");
  EXPECT_EQ(f.Lookup->currentText(), tmp.Path() + "/a/");

  auto *model = static_cast<QFileSystemModel *>(f.Browser->model());
  f.Browser->setCurrentIndex(model->index(ab)); // picked in the tree
  // A pick in the tree writes the folder to the field without a trailing slash, while Path() still
  // adds one.
  EXPECT_EQ(f.Lookup->currentText(), ab);
  EXPECT_EQ(f.Path(), ab + "/");
  f.SetPath(""); // ignored
  EXPECT_EQ(f.Lookup->currentText(), ab);
}

TEST(tqPaths, ValidateAMissingFolder) {
  TTempDir tmp;
  TDialogScope dialogs;
  TLocatePathFrame f;
  f.SetPath(tmp.Path() + "/new");
  const QString missing = "Folder \"" + tmp.Path() + "/new/\" does not exist";

  EXPECT_TRUE(f.Validate(false)); // no check without a prompt
  EXPECT_FALSE(f.Validate(true)); // no create option: an error
  EXPECT_EQ(dialogs->Shown.last(), missing);

  f.SetAllowCreate(true); // alone: accepted without a question
  const int shown = int(dialogs->Shown.size());
  EXPECT_TRUE(f.Validate(true));
  EXPECT_EQ(dialogs->Shown.size(), shown);

  f.SetPromptCreate(true);
  // The answers are used in order: Retry makes Validate fail and leaves PerformCreate false, Yes
  // makes it pass with PerformCreate true, and Cancel throws.
  dialogs->Answers = {mrRetry, mrYes, mrCancel};
  EXPECT_FALSE(f.Validate(true));
  EXPECT_EQ(dialogs->Shown.last(), missing + "\n\nDo you want to create it?");
  EXPECT_FALSE(f.PerformCreate());
  EXPECT_TRUE(f.Validate(true));
  EXPECT_TRUE(f.PerformCreate());
  try {
    f.Validate(true);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "User Cancelled");
  }

  // A showing filter must not be empty.
  f.SetPath(tmp.Path());
  // The filter is only checked while its panel is shown.
  f.FilterPanel->show();
  f.Filter->setEditText("");
  EXPECT_FALSE(f.Validate(true));
  EXPECT_EQ(dialogs->Shown.last(), "Please enter a file filter");
}

TEST(tqPaths, HistoryMovesTheChosenFolderToTheTopAndKeeps20) {
  TTempDir tmp;
  SetSettingsFolder(tmp.Path());
  {
    TRegistryIniFile ini("software\\Tarnwick");
    TStringList items;
    for (int i = 0; i < 25; ++i)
      items.Add(QString("/data/%1/").arg(i));
    WriteListSection(&ini, "Export", &items, 0);
  }
  TLocatePathFrame f;
  // Reading the section loads all 25 entries and makes the first one current.
  EXPECT_TRUE(f.ReadFromRegistry("software\\Tarnwick", "Export"));
  EXPECT_EQ(f.Lookup->count(), 25);
  EXPECT_EQ(f.Lookup->currentText(), "/data/0/");
  f.SetPath("/data/7/");
  // Writing moves the current folder to the top of the list.
  f.WriteToRegistry("software\\Tarnwick", "Export");
  EXPECT_EQ(Items(f.Lookup).first(), "/data/7/");

  TLocatePathFrame g;
  EXPECT_TRUE(g.ReadFromRegistry("software\\Tarnwick", "Export"));
  // A fresh read shows the stored list cut to 20, with /data/7/ first and the rest in their old
  // order.
  EXPECT_EQ(g.Lookup->count(), 20);
  EXPECT_EQ(g.Lookup->currentText(), "/data/7/");
  EXPECT_EQ(Items(g.Lookup).mid(0, 3), QStringList({"/data/7/", "/data/0/", "/data/1/"}));
  // With no file, LoadFromFile returns false.
  EXPECT_FALSE(g.LoadFromFile(nullptr, "Export"));
  // Clears the settings folder so later tests use the default location.
  SetSettingsFolder(QString());
}

TEST(tqPaths, FieldsCarryTheirLabels) {
  TLocatePathFrame f;
  f.FilterPanel->show();
  f.resize(420, 300);
  f.show();
  for (TtqComboBox *box : {f.Lookup, f.Filter}) {
    TtqBoundLabel *label = box->LabelOptions();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_GE(label->x(), 0);
    // Each label sits inside the frame and ends at or before the left edge of its box.
    EXPECT_LE(label->geometry().right(), box->x());
  }
  EXPECT_EQ(f.Lookup->LabelCaption(), "Folder:");
  EXPECT_EQ(f.Filter->LabelCaption(), "Files:");
}
