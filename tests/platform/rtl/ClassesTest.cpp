/*
 * Checks TStringList, the line list from Classes.h, through its public calls and two subclass
 * hooks: sorted insertion under each duplicates mode and case setting, lookup, sorting, name=value
 * lines, comma and delimited text, line breaks, object ownership, change events, assignment and
 * file encoding. Each test builds its own lists, so no state passes between tests. ErrorOf turns a
 * raised Exception into its message, so a case can compare error text, or see an empty string when
 * nothing was raised. Items flattens a list for whole-list comparison. TCounted counts its
 * destructions, so the ownership tests can tell how many objects a list freed.
 */
#include "Classes.h"
#include "TestSupport.h"
#include <QFile>
#include <algorithm>
#include <random>

namespace {
QStringList Items(const TStrings &s) { return s.ToStringList(); }

// Raises the int behind FDeaths by one when destroyed; a test gives all its objects one counter,
// so its value is the number freed so far.
struct TCounted : TObject {
  explicit TCounted(int *deaths) : FDeaths(deaths) {}
  ~TCounted() override { ++*FDeaths; }
  int *FDeaths;
};

// Returns the message of an Exception raised by f, or an empty QString when f returns normally;
// exceptions of other types pass through to the test.
QString ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

} // namespace

// Each case adds b, a, B, c to a fresh sorted list. Without case sense and with dupAccept, B
// equals b and goes in front of it. With dupError the third add, B, raises, so only a and b remain
// and c is never added. With case sense, B sorts before the lowercase letters and no string
// repeats.
TEST(StringList, SortedListsFollowDuplicatesAndCase) {
  struct Case {
    TDuplicates dup;
    bool caseSensitive;
    QStringList expected; // after adding b, a, B, c
    bool raises;
  };
  const Case cases[] = {
      {dupIgnore, false, {"a", "b", "c"}, false},
      {dupAccept, false, {"a", "B", "b", "c"}, false}, // an equal one goes first
      {dupError, false, {"a", "b"}, true},
      {dupIgnore, true, {"B", "a", "b", "c"}, false},
  };
  for (const auto &c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    l.SetCaseSensitive(c.caseSensitive);
    QString error;
    for (const char *s : {"b", "a", "B", "c"}) {
      error = ErrorOf([&] { l.Add(s); });
      // Stop at the first error so the expected list is the state the raising add left behind.
      if (!error.isEmpty()) break;
    }
    EXPECT_EQ(error.isEmpty(), !c.raises);
    if (c.raises) {
      EXPECT_EQ(error, "String list does not allow duplicates");
    }
    EXPECT_EQ(Items(l), c.expected) << int(c.dup) << c.caseSensitive;
  }

  // With dupAccept and no case sense, adding m, c, x, c, C gives C, c, c, m, x, each equal string
  // going in front of those already there. Find reports the first equal index, 0, and for the
  // absent d the index 3, where it would be inserted.
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupAccept);
  for (const char *s : {"m", "c", "x", "c", "C"})
    l.Add(s);
  int i = -1;
  EXPECT_TRUE(l.Find("C", i));
  EXPECT_EQ(i, 0); // the first of the equal ones
  EXPECT_FALSE(l.Find("d", i));
  EXPECT_EQ(i, 3); // where it would go
  EXPECT_EQ(l.IndexOf("X"), 4);
  EXPECT_EQ(l.IndexOf("q"), -1);
  // Positional edits would break the order, so a sorted list refuses them, and the count below
  // shows its lines are unchanged.
  EXPECT_EQ(ErrorOf([&] { l.Insert(0, "a"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf([&] { l.SetStrings(0, "a"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf([&] { l.Move(0, 1); }), "Operation not allowed on sorted list");
  EXPECT_EQ(Items(l).size(), 5);
}

// Without case sense only ASCII letters are compared without case; non-ASCII characters must match
// exactly.
TEST(StringList, UnsortedLookupIgnoresAsciiCaseUnlessCaseSensitive) {
  TStringList l;
  l.AddStrings(QStringList{"Alpha", "beta", QString::fromUtf8("\xC3\xA9t\xC3\xA9")});
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf(QString::fromUtf8("\xC3\x89T\xC3\x89")), -1); // only ASCII letters fold
  EXPECT_EQ(l.IndexOf(QString::fromUtf8("\xC3\xA9T\xC3\xA9")), 2);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_EQ(l.IndexOf("Alpha"), 0);
  // Index errors name the bad index; Insert accepts Count, 3 here, as the append position but not
  // 4.
  EXPECT_EQ(ErrorOf([&] { l.Strings(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { l.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { l.Insert(4, "x"); }), "List index out of bounds (4)");
  l.Insert(3, "end");
  EXPECT_EQ(l.Strings(3), "end");
}

TEST(StringList, SortAndCustomSort) {
  std::mt19937 rng(7);
  TStringList l;
  QStringList expected;
  for (int i = 0; i < 2000; ++i) {
    const QString s = QString::number(rng() % 500);
    l.Add(s);
    expected << s;
  }
  l.Sort();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Items(l), expected);

  // numeric order through indexes, as callers compare other data of the lines
  l.CustomSort([](TStringList &list, int a, int b) { return list.Strings(a).toInt() - list.Strings(b).toInt(); });
  // CustomSort gets a comparer that returns the difference of the two numbers, negative, zero or
  // positive; the values stay below 500, so the subtraction cannot overflow, and each neighbouring
  // pair must now be in numeric order.
  for (int i = 1; i < l.Count(); ++i)
    ASSERT_LE(l.Strings(i - 1).toInt(), l.Strings(i).toInt());

  // Turning Sorted on sorts the lines already there: without case sense C falls after b; with case
  // sense uppercase sorts first, giving C, a, b.
  TStringList s;
  s.AddStrings(QStringList{"b", "C", "a"});
  s.SetSorted(true);
  EXPECT_EQ(Items(s), (QStringList{"a", "b", "C"}));
  s.SetCaseSensitive(true); // a sorted list sorts again
  EXPECT_EQ(Items(s), (QStringList{"C", "a", "b"}));
}

// The text gives five lines: 0 Port=COM1, 1 noValue, 2 =empty name, 3 Baud=9600, 4 port=second. A
// line without the separator has an empty name and value and is never found by name; a line that
// starts with the separator has an empty name but a value.
TEST(StringList, NameValueLines) {
  TStringList l;
  l.SetText("Port=COM1\nnoValue\n=empty name\nBaud=9600\nport=second\n");
  EXPECT_EQ(l.Values("PORT"), "COM1"); // first match, any case
  EXPECT_EQ(l.IndexOfName("baud"), 3);
  EXPECT_EQ(l.Names(0), "Port");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  EXPECT_EQ(l.ValueFromIndex(2), "empty name");
  EXPECT_EQ(l.Values("noValue"), "");
  EXPECT_EQ(l.IndexOfName("noValue"), -1);

  l.SetValues("baud", "19200"); // replaces in place, with the caller's spelling
  EXPECT_EQ(l.Strings(3), "baud=19200");
  l.SetValues("Parity", "N"); // appends
  EXPECT_EQ(l.Strings(l.Count() - 1), "Parity=N");
  l.SetValues("Port", ""); // deletes the first
  EXPECT_EQ(l.Values("port"), "second");
  // Clearing an absent name deletes nothing: six lines after the append, less the deleted Port
  // line, leaves five.
  l.SetValues("missing", "");
  EXPECT_EQ(l.Count(), 5);

  // The value is everything after the first separator, so a later ':' or '=' stays in it.
  TStringList c;
  c.SetNameValueSeparator(':');
  c.Add("a:1=2");
  EXPECT_EQ(c.Values("A"), "1=2");
  EXPECT_EQ(c.Names(0), "a");
}

// Each list must come back whole through CommaText and through DelimitedText with ';' and a single
// quote, strict or not; empty items, blanks at the edges, quotes and delimiters are the cases
// where quoting decides this.
TEST(StringList, CommaAndDelimitedTextRoundTrip) {
  const QList<QStringList> lists = {
      {},
      {""},
      {"", ""},
      {"a", ""},
      {"", "a"},
      {"a b", "c"},
      {" lead", "trail ", "x"},
      {"say \"hi\"", "1,5", "x\ty"},
      {"\"", ",", "\"\""},
  };
  for (const auto &items : lists) {
    TStringList l;
    l.AddStrings(items);
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(Items(back), items) << l.CommaText().toStdString();

    for (bool strict : {false, true}) {
      TStringList d;
      d.SetDelimiter(';');
      d.SetQuoteChar('\'');
      d.SetStrictDelimiter(strict);
      d.AddStrings(items);
      TStringList e;
      e.SetDelimiter(';');
      e.SetQuoteChar('\'');
      e.SetStrictDelimiter(strict);
      e.SetDelimitedText(d.DelimitedText());
      EXPECT_EQ(Items(e), items) << d.DelimitedText().toStdString() << " strict " << strict;
    }
  }

  struct Case {
    const char *text;
    bool strict;
    QStringList items;
  };
  // Unless strict, a blank ends an item as a comma does and blanks around items are skipped; a
  // quoted item may hold blanks and doubled quotes. A trailing comma adds one empty item, an
  // unclosed quote runs to the end, and empty text gives no items.
  const Case reads[] = {
      {"a,b c", false, {"a", "b", "c"}}, // a blank separates too
      {"a,b c", true, {"a", "b c"}},
      {" a , \"b \"\"x\"\"\" ,,c", false, {"a", "b \"x\"", "", "c"}},
      {"a,", false, {"a", ""}},
      {"\"open", false, {"open"}},
      {"\"\"", false, {""}},
      {"", false, {}},
  };
  for (const auto &c : reads) {
    TStringList l;
    l.SetStrictDelimiter(c.strict);
    l.SetDelimitedText(c.text);
    EXPECT_EQ(Items(l), c.items) << c.text;
  }
  // Writing quotes an item that a blank would split when read back; strict text need not, since
  // only the delimiter splits there. An empty last item leaves nothing after its comma.
  TStringList w;
  w.AddStrings(QStringList{"a b", "7", ""});
  EXPECT_EQ(w.CommaText(), "\"a b\",7,");
  w.SetStrictDelimiter(true);
  EXPECT_EQ(w.DelimitedText(), "a b,7,");
  EXPECT_EQ(w.CommaText(), "\"a b\",7,"); // comma text is never strict
}

// Each of CR LF, LF and CR ends one line, so LF then CR is two breaks with an empty line between,
// and the final two CR LF pairs give one empty last line. Text writes LineBreak, CR LF unless set,
// after every line, the last included.
TEST(StringList, TextReadsEveryLineBreakAndWritesLineBreak) {
  TStringList l;
  l.SetText("a\r\nb\nc\rd\n\re\r\n\r\n");
  EXPECT_EQ(Items(l), (QStringList{"a", "b", "c", "d", "", "e", ""}));
  l.SetText("no break");
  EXPECT_EQ(Items(l), QStringList{"no break"});
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  l.AddStrings(QStringList{"x", "y"});
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
  l.SetLineBreak("\n");
  EXPECT_EQ(l.Text(), "x\ny\n");
}

// An owning list frees an object when its line is deleted or cleared, and at its own destruction.
// deaths goes to 1 when the caller frees the replaced object, stays 1 after Move and Exchange, is
// 2 after Delete, 5 after Clear frees the other three including kept, and 6 once the list holding
// e leaves scope.
TEST(StringList, OwningListFreesObjectsItDrops) {
  int deaths = 0;
  {
    TStringList l(true);
    for (const char *s : {"a", "b", "c", "d"})
      l.AddObject(s, new TCounted(&deaths));
    auto *kept = new TCounted(&deaths);
    TObject *old = l.Objects(3);
    l.SetObjects(3, kept); // a replaced object is the caller's
    delete old;
    EXPECT_EQ(deaths, 1);
    l.Move(0, 2);
    l.Exchange(0, 1);
    EXPECT_EQ(deaths, 1);
    l.Delete(0);
    EXPECT_EQ(deaths, 2);
    l.Clear();
    EXPECT_EQ(deaths, 5);
    l.AddObject("e", new TCounted(&deaths));
  }
  EXPECT_EQ(deaths, 6);

  // A list built without ownership only forgets its objects; o lives on the stack and dies with
  // the test.
  TStringList notOwning;
  TCounted o(&deaths);
  notOwning.AddObject("o", &o);
  notOwning.Clear();
  EXPECT_EQ(deaths, 6);
}

// Move takes the line out and inserts it at the target index: 0,1,2,3 becomes 1,2,3,0, then
// Move(3, 1) gives 1,0,2,3. Objects travel with their strings.
TEST(StringList, MoveAndExchangeCarryObjects) {
  TObject o[4];
  TStringList l;
  for (int i = 0; i < 4; ++i)
    l.AddObject(QString::number(i), &o[i]);
  l.Move(0, 3);
  EXPECT_EQ(Items(l), (QStringList{"1", "2", "3", "0"}));
  EXPECT_EQ(l.Objects(3), &o[0]);
  l.Move(3, 1);
  EXPECT_EQ(Items(l), (QStringList{"1", "0", "2", "3"}));
  l.Exchange(0, 3);
  EXPECT_EQ(Items(l), (QStringList{"3", "0", "2", "1"}));
  EXPECT_EQ(l.Objects(0), &o[3]);
  EXPECT_EQ(l.Objects(3), &o[1]);
  EXPECT_EQ(l.IndexOfObject(&o[2]), 2);
  // An out-of-range target raises before anything moves, so four lines remain.
  EXPECT_EQ(ErrorOf([&] { l.Move(0, 4); }), "List index out of bounds (4)");
  EXPECT_EQ(Items(l).size(), 4);
}

// Outside an update each edit fires OnChanging and OnChange once. BeginUpdate nests by count:
// SetCommaText inside two levels fires nothing until the outer EndUpdate, which fires each event
// once. An EndUpdate with no update open is ignored, so the next Add fires at once.
TEST(StringList, ChangeEventsAndUpdates) {
  TStringList l;
  int changes = 0, changing = 0;
  l.SetOnChange(TNotifyEvent::Bind(&l, [&](TObject *s) {
    EXPECT_EQ(s, &l);
    ++changes;
  }));
  l.SetOnChanging(TNotifyEvent::Bind(&l, [&](TObject *) { ++changing; }));
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  l.BeginUpdate();
  l.BeginUpdate();
  l.SetCommaText("x,y,z");
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  l.EndUpdate();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(changing, 3);
  l.EndUpdate(); // one too many changes nothing
  l.Add("w");
  EXPECT_EQ(changes, 4);
  l.Clear();
  l.Clear(); // an empty list does not change
  EXPECT_EQ(changes, 5);
}

namespace {
// A subclass sees every insertion through InsertItem, as lists that watch their objects do.
class TWatchingList : public TStringList {
public:
  QStringList Inserted;
  int ChangedCalls = 0;

protected:
  // Forwards to the base so the line is still stored; Inserted records each string in arrival
  // order.
  void InsertItem(int Index, const QString &S, TObject *AObject) override {
    Inserted << S;
    TStringList::InsertItem(Index, S, AObject);
  }
  void Changed() override {
    ++ChangedCalls;
    TStringList::Changed();
  }
};
} // namespace

// Add, Insert, SetCommaText, SetText and AddStrings from another list must all reach InsertItem;
// Inserted keeps the earlier strings even though SetCommaText and SetText replace the lines.
TEST(StringList, SubclassHooksSeeEveryInsertion) {
  TWatchingList l;
  l.Add("a");
  l.Insert(0, "b");
  l.SetCommaText("c,d");
  l.SetText("e");
  TStringList src;
  src.Add("f");
  l.AddStrings(src);
  EXPECT_EQ(l.Inserted, (QStringList{"a", "b", "c", "d", "e", "f"}));
  EXPECT_GT(l.ChangedCalls, 0);
}

// Assign replaces b's lines with a's and copies Sorted, Duplicates, Delimiter and the objects; a
// holds A, a, b, since A equals a without case and dupAccept puts it in front. Assigning a list to
// itself keeps its three lines. Equals compares the strings in order.
TEST(StringList, AssignAndEquals) {
  TObject o;
  TStringList a;
  a.SetSorted(true);
  a.SetDuplicates(dupAccept);
  a.SetDelimiter(';');
  a.AddObject("b", &o);
  a.Add("a");
  a.Add("A");
  TStringList b;
  b.Add("old");
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_TRUE(b.Sorted());
  EXPECT_EQ(b.Duplicates(), dupAccept);
  EXPECT_EQ(b.Delimiter(), ';');
  EXPECT_EQ(b.Objects(b.IndexOf("b")), &o);
  b.Assign(b);
  EXPECT_EQ(b.Count(), 3);
  TStringList c;
  c.AddStrings(QStringList{"a", "A", "B"});
  EXPECT_FALSE(c.Equals(a)); // case counts
}

// Without a UTF-8 mark, lines are written and read as Windows-1252 with CR LF after each; the
// expected bytes show one byte per character.
TEST(StringList, FilesAreWindows1252UnlessMarkedUtf8) {
  TTempDir dir;
  const QString name = dir.File("lines.txt");
  TStringList l;
  l.AddStrings(QStringList{QString::fromUtf8("5\xC2\xB0"), QString::fromUtf8("\xE2\x82\xAC")});
  l.SaveToFile(name);
  EXPECT_EQ(ReadAll(name), QByteArray("5\xB0\r\n\x80\r\n"));
  TStringList r;
  r.LoadFromFile(name);
  EXPECT_TRUE(r.Equals(l));

  // a marked file is read as UTF-8 and saved so again
  WriteAll(name, QByteArray("\xEF\xBB\xBF") + QByteArray("\xC3\xA9\nx"));
  r.LoadFromFile(name);
  EXPECT_EQ(Items(r), (QStringList{QString::fromUtf8("\xC3\xA9"), "x"}));
  r.SaveToFile(name);
  EXPECT_EQ(ReadAll(name), QByteArray("\xEF\xBB\xBF\xC3\xA9\r\nx\r\n"));

  // a character Windows-1252 cannot hold is not lost
  TStringList u;
  u.Add(QString::fromUtf8("\xD0\x96"));
  u.SaveToFile(name);
  TStringList back;
  back.LoadFromFile(name);
  EXPECT_TRUE(back.Equals(u));

  // Failed opens and creates raise EFOpenError and EFCreateError; the message names the file in
  // quotes and goes on with a reason the test leaves open.
  const QString missing = dir.File("missing.txt");
  EXPECT_TRUE(ErrorOf([&] { back.LoadFromFile(missing); }).startsWith("Cannot open file \"" + missing + "\". "));
  const QString noFolder = dir.File("none/x.txt");
  EXPECT_TRUE(ErrorOf([&] { u.SaveToFile(noFolder); }).startsWith("Cannot create file \"" + noFolder + "\". "));
  EXPECT_THROW(u.SaveToFile(noFolder), EFCreateError);
  EXPECT_THROW(back.LoadFromFile(missing), EFOpenError);
}
