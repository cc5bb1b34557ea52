#include "ksFileMenu.h"
#include "IniFiles.h"
#include "TestSupport.h"
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
QStringList Names(const QString &prefix, int n) {
  QStringList l;
  for (int i = 1; i <= n; ++i)
    l << QStringLiteral("/work/%1%2.ksw").arg(prefix).arg(i);
  return l;
}
} // namespace

// 25 unpinned and 2 pinned workspaces saved; 20 and 2 come back in their order; a name with
// "&" is shown doubled on its button and stored and reopened with a single one.
TEST(FileMenu, RecentRoundTripsThroughTheSettings) {
  TTempDir dir;
  const QString iniName = dir.File("registry.ini");
  TfmeFileMenu menu;
  const QStringList unpinned = Names("u", 25), pinned = {"/work/tide & level/p1.ksw", "/work/R&&D/p2.ksw"};
  for (int i = unpinned.size() - 1; i >= 0; --i) // each goes to the top
    menu.InsertRecent(unpinned[i], false);
  for (int i = pinned.size() - 1; i >= 0; --i)
    menu.InsertRecent(pinned[i], true);
  EXPECT_EQ(menu.RecentNames(false), unpinned);
  EXPECT_EQ(menu.RecentNames(true), pinned);
  const TRecentEntry *amp = menu.FindRecent("/work/tide & level/p1.ksw");
  ASSERT_NE(amp, nullptr);
  EXPECT_EQ(amp->Caption(), "p1.ksw");
  EXPECT_EQ(amp->Description(), "/work/tide & level/");
  EXPECT_EQ(amp->Item()->text(), "p1.ksw\n/work/tide && level/");
  {
    TMemIniFile ini(iniName);
    ini.WriteString("Recent\\Workspaces\\Variable", "30", "stale"); // erased with its section
    EXPECT_TRUE(menu.SaveRecent(&ini));
    EXPECT_EQ(ini.ReadString("Recent\\Workspaces\\Variable", "25", ""), unpinned[24]);
    EXPECT_FALSE(ini.ValueExists("Recent\\Workspaces\\Variable", "30"));
    EXPECT_EQ(ini.ReadString("Recent\\Workspaces\\Pinned", "1", ""), pinned[0]);
    ini.UpdateFile();
  }
  TMemIniFile ini(iniName);
  TfmeFileMenu loaded;
  EXPECT_TRUE(loaded.LoadRecent(&ini));
  EXPECT_EQ(loaded.RecentNames(false), unpinned.mid(0, 20));
  EXPECT_EQ(loaded.RecentNames(true), pinned);
  EXPECT_TRUE(loaded.SeparatorVisible());
  QStringList opened;
  loaded.SetOpenFile(TFileEvent::Bind(&opened, [&](TObject *, const QString &n) { opened << n; }));
  loaded.Recent_Item_Click(loaded.FindRecent(pinned[0]));
  loaded.Recent_Item_Click(loaded.FindRecent(pinned[1]));
  EXPECT_EQ(opened, pinned);
  EXPECT_FALSE(loaded.SaveRecent(nullptr));
}

// Inserting a known unpinned name moves it to the top (a name differing in case is another file); a pinned one stays put;
// pinning the last unpinned entry moves it to the top of the pinned group and hides the
// separator.
TEST(FileMenu, InsertAndPinOrders) {
  TfmeFileMenu menu;
  menu.InsertRecent("/w/a.ksw", false);
  menu.InsertRecent("/w/b.ksw", false);
  menu.InsertRecent("/w/p.ksw", true);
  menu.InsertRecent("/w/q.ksw", true);
  EXPECT_EQ(menu.RecentNames(false), (QStringList{"/w/b.ksw", "/w/a.ksw"}));
  EXPECT_EQ(menu.RecentNames(true), (QStringList{"/w/q.ksw", "/w/p.ksw"}));
  EXPECT_TRUE(menu.SeparatorVisible());
  EXPECT_EQ(menu.InsertRecent("/w/a.ksw", false), 2 + 2 + 1); // header, template, 2 pinned, separator
  EXPECT_EQ(menu.RecentNames(false), (QStringList{"/w/a.ksw", "/w/b.ksw"}));
  EXPECT_EQ(menu.InsertRecent("/w/p.ksw", false), 3);
  EXPECT_EQ(menu.RecentNames(true), (QStringList{"/w/q.ksw", "/w/p.ksw"}));

  for (const char *n : {"/w/b.ksw", "/w/a.ksw"}) {
    TRecentEntry *e = menu.FindRecent(n);
    e->Pin()->click();
  }
  EXPECT_EQ(menu.RecentNames(true), (QStringList{"/w/a.ksw", "/w/b.ksw", "/w/q.ksw", "/w/p.ksw"}));
  EXPECT_TRUE(menu.RecentNames(false).isEmpty());
  EXPECT_FALSE(menu.SeparatorVisible());
  menu.FindRecent("/w/q.ksw")->Pin()->click(); // unpinned again: top of the unpinned group
  EXPECT_EQ(menu.RecentNames(false), QStringList{"/w/q.ksw"});
  EXPECT_TRUE(menu.SeparatorVisible());
  menu.InsertRecent("/W/Q.KSW", false);
  EXPECT_EQ(menu.RecentNames(false), (QStringList{"/W/Q.KSW", "/w/q.ksw"}));
}

// Open asks for a file and hands it to the owner, then closes the menu; a cancelled dialog
// does nothing but close it. Save As appends the default extension; Save of an existing file
// saves in place.
TEST(FileMenu, OpenSaveAndSaveAsGoThroughTheOwner) {
  TTempDir dir;
  TDialogScope dialogs;
  TfmeFileMenu menu;
  menu.SetDefaultFilter("Kestrane Workspace Files (*.ksw)|*.ksw");
  menu.SetDefaultExt("ksw");
  QString current;
  QStringList opened, saved;
  int exits = 0;
  menu.SetOnGetFileName(TGetFileName::Bind(&menu, [&](TObject *, QString &n) { n = current; }));
  menu.SetOpenFile(TFileEvent::Bind(&menu, [&](TObject *, const QString &n) { opened << n; }));
  menu.SetSaveFile(TFileEvent::Bind(&menu, [&](TObject *, const QString &n) { saved << n; }));
  menu.SetOnExit(TNotifyEvent::Bind(&menu, [&](TObject *) { ++exits; }));

  dialogs->Files = {dir.File("a.ksw"), ""};
  menu.findChild<QToolButton *>("Open_Item")->click();
  menu.Open_Execute(); // cancelled
  EXPECT_EQ(opened, QStringList{dir.File("a.ksw")});
  EXPECT_EQ(exits, 2);

  dialogs->Files = {dir.File("survey")};
  menu.SaveAs_Execute();
  EXPECT_EQ(saved, QStringList{dir.File("survey.ksw")});
  current = dir.File("a.ksw"); // exists: saved without a question
  QFile(current).open(QIODevice::WriteOnly);
  menu.Save_Execute();
  EXPECT_EQ(saved.last(), current);
  EXPECT_EQ(exits, 4);
}
