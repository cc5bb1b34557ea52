/*
 * Runs each reading and writing case twice, on an INI file held in memory and on a registry store
 * backed by a file in a temporary folder, chosen by the test parameter. Lists are kept in a
 * section as values keyed "0", "1" and so on; Store writes them that way. Read feeds a starting
 * list through ReadListSection and returns the items, the result and Current. The cases cover
 * merging on read, stopping at a gap, rewriting on write, and writing an integer by a backslash
 * path.
 */
#include "Registry.h"
#include "TestSupport.h"
#include "tqWizards.h"

namespace {
// The same cases run on an INI file in memory and on the registry store.
class SettingsList : public ::testing::TestWithParam<bool> {
protected:
  TTempDir FDir;
  std::unique_ptr<TCustomIniFile> FIni;
  void SetUp() override {
    if (GetParam())
      FIni = std::make_unique<TRegistryIniFile>("Software\\Kestrane", FDir.File("registry.ini"));
    else
      FIni = std::make_unique<TMemIniFile>(QString());
  }
  void Store(const QStringList &values) {
    for (int i = 0; i < values.size(); ++i)
      FIni->WriteString("List", QString::number(i), values[i]);
  }
};

// Gives the items, the reader's result and Current after a read into Start.
std::tuple<QStringList, bool, QString> Read(TCustomIniFile *ini, const QStringList &start,
                                            const QString &section = "List") {
  TStringList items;
  items.AddStrings(start);
  // Current starts as "unchanged" so the test can tell whether the reader set it.
  QString current = "unchanged";
  const bool result = ReadListSection(ini, section, &items, current);
  return {items.ToStringList(), result, current};
}
} // namespace

TEST_P(SettingsList, ReadMergesIntoTheList) {
  Store({"a", "", "b", ""});
  struct Case {
    QStringList start, expected;
    bool result;
  };
  // Stored values go in front in stored order and entries already in the list are not repeated.
  // The result is true only when the list changed, and Current becomes the first stored value,
  // "a".
  const Case cases[] = {
      {{}, {"a", "", "b"}, true},
      {{"b"}, {"a", "", "b"}, true},
      {{"", "x"}, {"a", "", "b", "x"}, true}, // the list's own empty item counts as the first
      {{"a", "", "b"}, {"a", "", "b"}, false},
  };
  for (const Case &c : cases) {
    const auto [items, result, current] = Read(FIni.get(), c.start);
    EXPECT_EQ(items, c.expected) << c.start.join('|').toStdString();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(current, "a");
  }
  // a missing section changes nothing
  const auto [items, result, current] = Read(FIni.get(), {"keep"}, "Nothing");
  EXPECT_EQ(items, QStringList({"keep"}));
  EXPECT_FALSE(result);
  EXPECT_EQ(current, "unchanged");
  // A null file with a null list returns false.
  QString none;
  EXPECT_FALSE(ReadListSection(nullptr, "List", nullptr, none));
}

TEST_P(SettingsList, ReadStopsAtAGap) {
  FIni->WriteString("List", "0", "a");
  FIni->WriteString("List", "1", "b");
  // There is no key "2", so reading stops after "1" and "d" is never read.
  FIni->WriteString("List", "3", "d");
  TStringList items;
  EXPECT_TRUE(ReadStringListSection(FIni.get(), "List", &items));
  EXPECT_EQ(items.ToStringList(), QStringList({"a", "b"}));
}

TEST_P(SettingsList, WriteRewritesTheWholeList) {
  Store({"1", "2", "3", "4", "5"});
  // Neither "Name" nor "07" (leading zero) is a plain index key, so a rewrite must leave them.
  FIni->WriteString("List", "Name", "not a number");
  FIni->WriteString("List", "07", "not ours either");
  TStringList two;
  two.SetText("x\ny");
  EXPECT_TRUE(WriteListSection(FIni.get(), "List", &two, 0));
  EXPECT_EQ(std::get<0>(Read(FIni.get(), {})), QStringList({"x", "y"}));
  // The two new values replace keys 0 and 1, and the stale numeric keys 2 to 4 are removed.
  EXPECT_FALSE(FIni->ValueExists("List", "2"));
  EXPECT_FALSE(FIni->ValueExists("List", "4"));
  EXPECT_TRUE(FIni->ValueExists("List", "Name"));
  EXPECT_TRUE(FIni->ValueExists("List", "07"));

  TStringList many;
  for (int i = 0; i < 30; ++i)
    many.Add(QString::number(i * 10));
  // A limit of 20 writes only the first 20 of the 30 items; 0 means no limit.
  EXPECT_TRUE(WriteListSection(FIni.get(), "List", &many, 20));
  EXPECT_EQ(std::get<0>(Read(FIni.get(), {})).size(), 20);
  EXPECT_TRUE(WriteListSection(FIni.get(), "List", &many, 0));
  EXPECT_EQ(std::get<0>(Read(FIni.get(), {})).size(), 30);

  TStringList none;
  // An empty list returns false and still clears the old numeric keys.
  EXPECT_FALSE(WriteListSection(FIni.get(), "List", &none, 0));
  EXPECT_FALSE(FIni->ValueExists("List", "0"));
  EXPECT_FALSE(WriteListSection(nullptr, "List", &none, 0));
}

TEST_P(SettingsList, WriteSettingIntegerByPath) {
  WriteSettingInteger(FIni.get(), "Ports\\AutoConnect\\Interval", 2000);
  // The path splits at its last backslash: the section keeps the trailing backslash and the value
  // name is "Interval".
  EXPECT_EQ(FIni->ReadInteger("Ports\\AutoConnect\\", "Interval", 0), 2000);
  WriteSettingInteger(nullptr, "A\\B", 1);
}

// Names each run "IniFile" or "Registry" after its store.
INSTANTIATE_TEST_SUITE_P(Stores, SettingsList, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Registry" : "IniFile"; });
