/*
 * Exercises the XML layer: the writer and its free helpers put typed values, text, booleans and
 * nested elements into a file, and the reader and path-based helpers read them back under leaf,
 * attribute and default rules. Other tests cover XPath queries with bound variables, merging
 * documents and files, failure on malformed or over-nested input, document creation with indented
 * CRLF saving, string-list helpers and character tokens. Each test makes its own reader or writer,
 * parses inline text through Parse or writes files into a TTempDir, and checks saved files with
 * xmllint when it is installed.
 */
#include "TestSupport.h"
#include "tqXML.h"
#include "DateUtils.h"
#include "SysUtils.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cfloat>
#include <climits>

namespace {

// Runs xmllint --noout; false with its complaint when the file is not well-formed.
testing::AssertionResult WellFormed(const QString &file) {
  // findExecutable gives an empty string when xmllint is not on the path; the check then passes
  // with a note, so the tests still run on machines without it.
  const QString lint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  if (lint.isEmpty()) return testing::AssertionSuccess() << "xmllint absent";
  QProcess p;
  p.start(lint, {QStringLiteral("--noout"), file});
  p.waitForFinished(Scaled(30000));
  // Only exit code 0 counts as well-formed; any other outcome fails and carries xmllint's standard
  // error text as the message.
  if (p.exitCode() == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << p.readAllStandardError().toStdString();
}

TXMLNode Parse(TXMLReader &r, const char *xml) {
  r.SetXML(QString::fromUtf8(xml));
  return r.Root();
}

} // namespace

// Every float and int is written twice under Numbers, as a child element and as an attribute, then
// read back from the saved file. Writes of MissingValue and -32768.0 are expected to store
// nothing, so their reads fall back to the default.
TEST(tqXML, EveryTypedValueSurvivesSaveAndLoad) {
  TTempDir dir;
  const QString file = dir.File(QStringLiteral("round.xml"));
  const std::vector<double> floats = {0,     0.1,          -2.5, 1.0 / 3, 1e-300, 123456789012.0, 1e20, DBL_MAX,
                                      -0.0,  0.30000000000000004, -32768.5, 5e-324};
  const std::vector<int> ints = {0, 1, -1, INT_MAX, INT_MIN, -32767, 32768};
  // Covers XML special characters, mixed CR/LF/tab line breaks, leading and trailing spaces, a
  // lone space, non-ASCII text and CDATA markers. Each must come back unchanged both as element
  // text and as attribute value.
  const QStringList texts = {QStringLiteral("plain"),
                             QStringLiteral("O'Brien said \"hi\" & <left> > right"),
                             QStringLiteral("line1\r\nline2\rline3\nline4\ttab"),
                             QStringLiteral("  padded  "),
                             QStringLiteral(" "),
                             QStringLiteral("Ünïcödé °C µS/cm €"),
                             QStringLiteral("]]> and <![CDATA[")};
  {
    // The writer lives only inside this block, so the reads below see nothing but what SaveToFile
    // put on disk.
    TXMLWriter w;
    TXMLNode root = w.CreateRoot(QStringLiteral("Settings"));
    TXMLNode nums = AddChildElement(root, QStringLiteral("Numbers"), QString());
    for (size_t i = 0; i < floats.size(); ++i) {
      AddChildFloat(nums, QStringLiteral("F%1").arg(i), floats[i]);
      WriteNodeAttributeFloat(nums, QStringLiteral("a%1").arg(i), floats[i]);
    }
    for (size_t i = 0; i < ints.size(); ++i) {
      AddChildInteger(nums, QStringLiteral("I%1").arg(i), ints[i]);
      WriteNodeAttributeInteger(nums, QStringLiteral("b%1").arg(i), ints[i]);
    }
    AddChildCardinal(nums, QStringLiteral("Card"), UINT64_MAX);
    EXPECT_TRUE(AddChildInteger(nums, QStringLiteral("MissingI"), MissingValue).IsNil());
    EXPECT_TRUE(AddChildFloat(nums, QStringLiteral("MissingF"), -32768.0).IsNil());
    WriteNodeAttributeInteger(nums, QStringLiteral("missingI"), MissingValue);
    WriteNodeAttributeFloat(nums, QStringLiteral("missingF"), -32768.0);
    TXMLNode texts_ = AddChildElement(root, QStringLiteral("Texts"), QString());
    for (int i = 0; i < texts.size(); ++i) {
      AddChildElement(texts_, QStringLiteral("T%1").arg(i), texts[i]);
      WriteNodeAttribute(texts_, QStringLiteral("t%1").arg(i), texts[i]);
    }
    TXMLNode flags = AddChildElement(root, QStringLiteral("Flags"), QString());
    AddChildBoolean(flags, QStringLiteral("On"), true);
    AddChildBoolean(flags, QStringLiteral("Off"), false);
    WriteNodeAttributeBoolean(flags, QStringLiteral("on"), true);
    WriteNodeAttributeBoolean(flags, QStringLiteral("off"), false);
    // Passing {} as the text behaves like QString() here: B gets no text, only the child C.
    TXMLNode deep = AddChildElement(AddChildElement(root, QStringLiteral("A"), QString()), QStringLiteral("B"), {});
    AddChildElement(deep, QStringLiteral("C"), QStringLiteral("deep"));
    ASSERT_TRUE(w.SaveToFile(file));
  }
  // A saved file must be well-formed, carry no UTF-8 byte order mark, and end with CRLF.
  EXPECT_TRUE(WellFormed(file));
  EXPECT_FALSE(ReadAll(file).startsWith("\xEF\xBB\xBF")) << "no BOM";
  EXPECT_TRUE(ReadAll(file).endsWith("\r\n"));

  TXMLReader r;
  ASSERT_TRUE(r.LoadFromFile(file)) << r.LastError().toStdString();
  const TXMLNode root = r.Root();
  for (size_t i = 0; i < floats.size(); ++i) {
    const double e = floats[i];
    // Path segments name child elements. The 7 is the default returned when the path resolves to
    // nothing.
    const double got = r.ReadFloat(root, QStringLiteral("Numbers/F%1").arg(i), 7);
    // memcmp compares bit patterns, so reading back 0 where -0.0 was written fails, though ==
    // would accept it.
    EXPECT_EQ(0, memcmp(&got, &e, sizeof e)) << i << ": " << got << " != " << e;
    // The last path segment, a0, finds the attribute on Numbers because Numbers has no child
    // element of that name.
    EXPECT_EQ(ReadNodeFloat(root, QStringLiteral("Numbers/a%1").arg(i), 7), e) << i;
  }
  for (size_t i = 0; i < ints.size(); ++i) {
    EXPECT_EQ(r.ReadInteger(root, QStringLiteral("Numbers/I%1").arg(i), 7), ints[i]);
    EXPECT_EQ(ReadNodeInteger(root, QStringLiteral("Numbers/b%1").arg(i), 7), ints[i]);
  }
  EXPECT_EQ(r.ReadString(root, QStringLiteral("Numbers/Card"), {}), QStringLiteral("18446744073709551615"));
  // All four missing entries, elements and attributes alike, yield the default 7.
  for (const char *missing : {"Numbers/MissingI", "Numbers/MissingF", "Numbers/missingI", "Numbers/missingF"})
    EXPECT_EQ(ReadNodeFloat(root, QString::fromLatin1(missing), 7), 7) << missing;
  for (int i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(r.ReadString(root, QStringLiteral("Texts/T%1").arg(i), {}), texts[i]) << i;
    EXPECT_EQ(ReadNodeText(root, QStringLiteral("Texts/t%1").arg(i), {}), texts[i]) << i;
  }
  // A true boolean is stored as the text Yes.
  EXPECT_EQ(r.ReadString(root, QStringLiteral("Flags/On"), {}), QStringLiteral("Yes"));
  EXPECT_TRUE(r.ReadBoolean(root, QStringLiteral("Flags/On"), false));
  EXPECT_FALSE(r.ReadBoolean(root, QStringLiteral("Flags/Off"), true));
  // Attribute lookup ignores case: ON finds the attribute written as on.
  EXPECT_TRUE(ReadNodeAttributeBoolean(SelectNode(root, QStringLiteral("Flags")), QStringLiteral("ON"), false));
  EXPECT_FALSE(ReadNodeAttributeBoolean(SelectNode(root, QStringLiteral("Flags")), QStringLiteral("off"), true));
  EXPECT_EQ(r.ReadString(root, QStringLiteral("A/B/C"), {}), QStringLiteral("deep"));
  EXPECT_EQ(r.ReadString(root, QStringLiteral("A/B/Nothing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
}

// Checks which source a path read takes. A leaf element's text comes first, then an attribute of
// the same name; anything else gives the caller's default.
TEST(tqXML, ReadsFollowTheLeafAttributeAndDefaultRules) {
  TXMLReader r;
  TXMLNode root = Parse(r, "<R Name='A' Type='t' Empty=''>"
                           "<Name>B</Name><Sub x='sx'/><Nest><Name><Deep>d</Deep></Name></Nest>"
                           "<Nest2 Name='n2'><Name><Deep>d</Deep></Name></Nest2>"
                           "<B>yes</B><B2>Y</B2><B3>TRUE</B3><B4>1</B4><B5>2.5</B5><B6>No</B6><B7>0</B7><B8>abc</B8>"
                           "<When>05/03/2024 12:34:56</When><Chars>ab</Chars>"
                           "<Comma>2,5</Comma><Both>1,234.5</Both><Hex>$1F</Hex><Bad>12x</Bad></R>");
  ASSERT_TRUE(root);
  EXPECT_EQ(ReadNodeText(root, QStringLiteral("Name"), QStringLiteral("d")), QStringLiteral("B")); // leaf wins
  EXPECT_EQ(ReadNodeText(SelectNode(root, QStringLiteral("Nest")), QStringLiteral("Name"), QStringLiteral("d")),
            QStringLiteral("d")); // a non-leaf never yields its text
  EXPECT_EQ(ReadNodeText(SelectNode(root, QStringLiteral("Nest2")), QStringLiteral("Name"), QStringLiteral("d")),
            QStringLiteral("n2")); // non-leaf falls back to the attribute
  EXPECT_EQ(ReadNodeText(root, QStringLiteral("Sub/x"), {}), QStringLiteral("sx"));
  // ReadNodeAttribute matches empty to Empty regardless of case and returns its real empty value.
  // ReadNodeText on the next line treats the same empty value as absent and returns the default.
  EXPECT_EQ(ReadNodeAttribute(root, QStringLiteral("empty"), QStringLiteral("d")), QString());
  EXPECT_EQ(ReadNodeText(root, QStringLiteral("Empty"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(ReadNodeAttribute(root, QStringLiteral("TYPE"), QStringLiteral("d")), QStringLiteral("t"));
  // A nil node gives the default rather than failing.
  EXPECT_EQ(ReadNodeText(TXMLNode(), QStringLiteral("Name"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(ReadNodeText(root, QStringLiteral("Missing/Deeper"), QStringLiteral("d")), QStringLiteral("d"));

  // yes, Y, TRUE, 1 and 2.5 read as true. No, 0 and abc read as false even with a true default. A
  // missing key or an empty value returns the default.
  const struct {
    const char *key;
    bool dflt, expected;
  } bools[] = {{"B", false, true},  {"B2", false, true}, {"B3", false, true}, {"B4", false, true},
               {"B5", false, true}, {"B6", true, false}, {"B7", true, false}, {"B8", true, false},
               {"Nope", true, true}, {"Empty", true, true}};
  for (const auto &b : bools)
    EXPECT_EQ(ReadNodeBoolean(root, QString::fromLatin1(b.key), b.dflt), b.expected) << b.key;

  // A comma decimal separator is accepted (2,5 gives 2.5). Text with both grouping and decimal
  // separators is rejected and the default is returned.
  EXPECT_EQ(ReadNodeFloat(root, QStringLiteral("Comma"), 0), 2.5);
  EXPECT_EQ(ReadNodeFloat(root, QStringLiteral("Both"), -1), -1);
  // $1F is hex, giving 31. 12x and the non-integer 2.5 are rejected, giving the default -5.
  EXPECT_EQ(ReadNodeInteger(root, QStringLiteral("Hex"), 0), 31);
  EXPECT_EQ(ReadNodeInteger(root, QStringLiteral("Bad"), -5), -5);
  EXPECT_EQ(ReadNodeInteger(root, QStringLiteral("B5"), -5), -5);

  // FormatSettings is global, so it is saved and restored around the date read. GB settings read
  // 05/03/2024 as day/month, giving 5 March.
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = FormatSettingsGB();
  EXPECT_DOUBLE_EQ(r.ReadDateTime(root, QStringLiteral("When"), 0),
                   EncodeDate(2024, 3, 5) + EncodeTime(12, 34, 56, 0));
  EXPECT_EQ(r.ReadDateTime(root, QStringLiteral("Nope"), 7), 7);
  FormatSettings() = saved;
  // ReadChar returns the first character of the text, or the default when the key is missing.
  EXPECT_EQ(r.ReadChar(root, QStringLiteral("Chars"), u'x'), u'a');
  EXPECT_EQ(r.ReadChar(root, QStringLiteral("Nope"), u'x'), u'x');

  QStringList seen;
  // The OnRead callback receives the key and the value text of each typed read. Reading B4 reports
  // B4=1.
  r.SetOnRead(TXMLReadEvent::Bind(&seen, [&](TObject *, const QString &k, const QString &v) { seen << k + "=" + v; }));
  r.ReadInteger(root, QStringLiteral("B4"), 0);
  EXPECT_EQ(seen, QStringList{QStringLiteral("B4=1")});
  // NodeExists finds the attribute Type but not Nest, which is an element with children and so not
  // a leaf.
  EXPECT_TRUE(r.NodeExists(root, QStringLiteral("Type")));
  EXPECT_FALSE(r.NodeExists(root, QStringLiteral("Nest")));
}

TEST(tqXML, QueriesTakeValuesAsVariables) {
  TXMLReader r;
  TXMLNode root = Parse(r, "<Catalog><Instrument Name=\"O'Brien &quot;X&quot;\"><Baud>1</Baud></Instrument>"
                           "<Instrument Name='x'><Baud>2</Baud></Instrument><Instrument><Baud>3</Baud></Instrument>"
                           "</Catalog>");
  const QString tricky = QStringLiteral("O'Brien \"X\"");
  // $name is bound as an XPath variable. The value holds both quote kinds, so it could not be
  // written as a string literal inside the expression.
  TXMLNode n = r.GetNode(root, QStringLiteral("./Instrument[@Name=$name]"), {{QStringLiteral("name"), tricky}});
  EXPECT_EQ(ReadNodeText(n, QStringLiteral("Baud"), {}), QStringLiteral("1"));
  // The bound value is compared literally, so the quotes in it match no node instead of changing
  // the expression.
  EXPECT_TRUE(r.GetNode(root, QStringLiteral("./Instrument[@Name=$n]"), {{QStringLiteral("n"), "x' or '1'='1"}})
                  .IsNil());
  // A union matches the unnamed Instrument and the one named x, giving 2. //Baud finds all three.
  EXPECT_EQ(r.GetNodes(root, QStringLiteral("./Instrument[not(@Name)] | ./Instrument[@Name='x']")).size(), 2u);
  EXPECT_EQ(r.GetNodes(root, QStringLiteral("//Baud")).size(), 3u);
  // A malformed expression throws EXMLError rather than returning a nil node.
  EXPECT_THROW(r.GetNode(root, QStringLiteral("./Instrument[@Name='a'b']")), EXMLError);
}

TEST(tqXML, InheritanceMergeKeepsBaseLeavesFirst) {
  TXMLReader r;
  TXMLNode root = Parse(r, "<Cat><Series><Baud>1</Baud><Command Name='Run'/></Series>"
                           "<Instrument Name='I'><Baud>2</Baud><Command Name='Stop'/></Instrument></Cat>");
  // The nil entry in the list is skipped. The result is an Instrument element carrying Name I,
  // with the Series children first and the Instrument children after, none removed.
  auto doc = CreateMergedDocument({SelectNode(root, QStringLiteral("Series")), TXMLNode(),
                                   SelectNode(root, QStringLiteral("Instrument"))},
                                  QStringLiteral("Name"), QStringLiteral("Instrument"));
  TXMLNode merged = doc->DocumentElement();
  EXPECT_EQ(merged.Xml(), QStringLiteral("<Instrument Name=\"I\"><Baud>1</Baud><Command Name=\"Run\"/>"
                                         "<Baud>2</Baud><Command Name=\"Stop\"/></Instrument>"));
  // Because base children come first, reading Baud yields the base's 1.
  EXPECT_EQ(ReadNodeText(merged, QStringLiteral("Baud"), {}), QStringLiteral("1"));
}

TEST(tqXML, FileMergeAppendsInOrderAndMergesByKey) {
  TTempDir dir;
  const QString a = dir.File(QStringLiteral("a.xml")), b = dir.File(QStringLiteral("b.xml")),
                empty = dir.File(QStringLiteral("empty.xml"));
  WriteAll(a, "<Root><Item Name='one'><V>1</V></Item><Item Name=\"it's\"><V>2</V></Item></Root>");
  WriteAll(b, "<Root><Item Name=\"it's\"><V>20</V><W>x</W></Item><Item Name='three'><V>3</V></Item></Root>");
  WriteAll(empty, "<Root><!-- nothing --></Root>");

  TXMLReader cat;
  cat.SetXML(QStringLiteral("<Catalog/>"));
  // With no key path, each merge appends the file root's children in file order and keeps
  // duplicates. A file whose root holds only a comment returns false.
  EXPECT_TRUE(cat.MergeFromFile(a, {}, {}));
  EXPECT_TRUE(cat.MergeFromFile(b, {}, {}));
  EXPECT_FALSE(cat.MergeFromFile(empty, {}, {}));
  QStringList order;
  for (const auto &n : cat.GetNodes(cat.Root(), QStringLiteral("Item"))) order << ReadNodeText(n, "Name", {});
  EXPECT_EQ(order, (QStringList{"one", "it's", "it's", "three"}));

  TXMLReader keyed;
  EXPECT_FALSE(keyed.MergeFromFile(a, QStringLiteral("./Item"), QStringLiteral("Name"))); // first file starts it
  // Keyed by the Name of ./Item, the it's item from b gains V 20 and W inside the existing item.
  // three is new and is appended.
  EXPECT_TRUE(keyed.MergeFromFile(b, QStringLiteral("./Item"), QStringLiteral("Name")));
  EXPECT_EQ(keyed.Root().Xml(), QStringLiteral("<Root><Item Name=\"one\"><V>1</V></Item>"
                                               "<Item Name=\"it's\"><V>2</V><V>20</V><W>x</W></Item>"
                                               "<Item Name=\"three\"><V>3</V></Item></Root>"));
  // A missing file returns false and leaves the three items as they were.
  EXPECT_FALSE(keyed.MergeFromFile(dir.File(QStringLiteral("absent.xml")), {}, {}));
  EXPECT_EQ(keyed.Root().Xml().count(QStringLiteral("<Item")), 3);
}

TEST(tqXML, BadXMLFailsWithTheFileNamed) {
  TTempDir dir;
  const struct {
    const char *name;
    QByteArray data;
  } cases[] = {
      {"truncated.xml", "<?xml version=\"1.0\"?><Root><Item>1</Item><Ite"},
      {"latin.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root>caf\xE9</Root>"},
      {"odd.xml", "<?xml version=\"1.0\" encoding=\"EBCDIC-XYZ\"?><Root/>"},
      {"text.xml", "just some words, not XML at all"},
      {"binary.xml", QByteArray("\x00\x01\x02\xFF\xFE\x00<", 7)},
      {"empty.xml", ""},
      {"two.xml", "<A/><B/>"},
  };
  // The cases are truncated input, a byte that is not UTF-8 under a UTF-8 declaration, an unknown
  // encoding, plain text, binary, an empty file and two roots. Each must fail to load with the
  // file named in LastError and a nil root. A merge must also fail without touching the catalog.
  for (const auto &c : cases) {
    const QString file = dir.File(QString::fromLatin1(c.name));
    WriteAll(file, c.data);
    TXMLReader r;
    EXPECT_FALSE(r.LoadFromFile(file)) << c.name;
    EXPECT_TRUE(r.LastError().contains(file)) << r.LastError().toStdString();
    EXPECT_TRUE(r.Root().IsNil()) << c.name;
    TXMLReader m;
    m.SetXML(QStringLiteral("<Catalog/>"));
    EXPECT_FALSE(m.MergeFromFile(file, {}, {})) << c.name;
    EXPECT_TRUE(m.LastError().contains(file)) << c.name;
    EXPECT_EQ(m.XML().toStdString(), "<Catalog/>") << "the document is left as it was";
  }
  // A declared Latin-1 file is read as such.
  const QString latin = dir.File(QStringLiteral("latin1.xml"));
  WriteAll(latin, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root>caf\xE9</Root>");
  TXMLReader r;
  ASSERT_TRUE(r.LoadFromFile(latin)) << r.LastError().toStdString();
  EXPECT_EQ(r.ReadString(r.Root(), QStringLiteral("."), {}), QStringLiteral("café"));
  // A windows-1252 declaration decodes byte 0x80 as the euro sign.
  WriteAll(latin, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Root>\x80 5</Root>");
  ASSERT_TRUE(r.LoadFromFile(latin)) << r.LastError().toStdString();
  EXPECT_EQ(r.ReadString(r.Root(), QStringLiteral("."), {}), QStringLiteral("€ 5"));
}

TEST(tqXML, DocumentsAndSaving) {
  TTempDir dir;
  // A new document gets the declaration, a CRLF, then an empty root.
  EXPECT_EQ(CreateXMLDocument(QStringLiteral("Workspace"), QStringLiteral("UTF-8"))->Xml(),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Workspace/>"));
  // Given the path of an absent file, the result has a nil document element.
  EXPECT_TRUE(CreateXMLDocument(dir.File(QStringLiteral("none.xml")), "UTF-8")->DocumentElement().IsNil());

  // A file bearing a root's name is not loaded in its place.
  WriteAll(dir.File(QStringLiteral("Workspace")), "<Other/>");
  // The current directory is moved to where a file named Workspace exists and then restored.
  // CreateRoot must still make an element rather than load <Other/>.
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(dir.Path());
  TXMLWriter w;
  EXPECT_EQ(w.CreateRoot(QStringLiteral("Workspace")).NodeName(), QStringLiteral("Workspace"));
  QDir::setCurrent(cwd);

  const QString file = dir.File(QStringLiteral("out.xml"));
  TXMLNode view = AddChildElement(w.Root(), QStringLiteral("View"), QString());
  TXMLNode first = AddChildElement(view, QStringLiteral("Second"), QStringLiteral("2"));
  // The node held in first is the Second element. First is inserted before it, and with true Third
  // goes after it.
  InsertChildElement(view, QStringLiteral("First"), first);
  InsertChildElement(view, QStringLiteral("Third"), first, true);
  // A name containing a space is invalid and throws EXMLError.
  EXPECT_THROW(AddChildElement(view, QStringLiteral("bad name"), {}), EXMLError);
  ASSERT_TRUE(w.SaveToFile(file));
  // Saving indents two spaces per level and ends every line with CRLF.
  EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Workspace>\r\n  <View>\r\n"
                            "    <First/>\r\n    <Second>2</Second>\r\n    <Third/>\r\n  </View>\r\n</Workspace>\r\n");
  EXPECT_TRUE(WellFormed(file));
  // Only Workspace and out.xml remain in the directory.
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files).size(), 2) << "no temporary file left behind";

  RemoveNode(view);
  EXPECT_FALSE(SaveXMLText(QString(), file));
  EXPECT_TRUE(SaveXMLDocument(w.Document(), file));
  EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Workspace/>\r\n");
  EXPECT_THROW(SaveXMLText(w.XML(), dir.File(QStringLiteral("no/such/folder/x.xml"))), EFCreateError);
}

#include "Classes.h"

TEST(XMLLists, ListsAndAttributeListsRoundTrip) {
  TXMLReader r;
  r.SetXML("<Root/>");
  TStringList items;
  // The quoted entry b c stays one item through the list round trip.
  items.SetCommaText("a,\"b c\",d");
  AddChildList(r.Root(), "Items", &items, "Item");
  TStringList got;
  r.GetNodeTextList(r.Root(), "Items/Item", got);
  EXPECT_EQ(got.ToStringList(), items.ToStringList());

  TStringList attrs;
  attrs.SetText("Name=CTD\r\nBaud=9600\r\nEmpty=");
  TXMLNode n = AddChildElement(r.Root(), "Port", QString());
  // All three pairs are written as attributes, the empty one included.
  EXPECT_EQ(WriteNodeAttributes(n, &attrs), 3);
  TStringList back;
  back.Add("Old=1");
  EXPECT_EQ(ReadNodeAttributes(n, &back, true), 3); // Old kept, Empty not listed
  EXPECT_EQ(back.Values("Baud"), "9600");
  EXPECT_EQ(back.IndexOfName("Empty"), -1);
  EXPECT_EQ(ReadNodeAttributes(n, &back, false), 2);
  // A nil node yields 0 attributes.
  EXPECT_EQ(ReadNodeAttributes(TXMLNode(), &back, false), 0);
}

TEST(XMLLists, ReadNodeCharDecodesTokens) {
  TXMLReader r;
  r.SetXML("<Root><A>[13]</A><B>[[</B><C>/[</C><D>Ok</D><E/></Root>");
  const struct {
    const char *key;
    QChar want;
  } cases[] = {{"A", u'\r'}, {"B", u'['}, {"C", u'['}, {"D", u'O'}, {"E", u'x'}, {"Missing", u'x'}};
  for (const auto &c : cases) EXPECT_EQ(ReadNodeChar(r.Root(), c.key, u'x'), c.want) << c.key;
}

// A nesting no real file has is refused where it is read, naming the file, so no walker over the
// tree (serializer, merge, chart and configuration loaders) can run out of stack on it.
TEST(tqXML, DeepNestingIsRefusedWhenRead) {
  TTempDir dir;
  // Builds depth nested a elements, opening tags first, then closing tags.
  auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
  // Exactly MaxXMLDepth levels load. One more level, or 60000, fails with a nested deeper message
  // naming the file, and a merge from those files fails too.
  WriteAll(dir.File("ok.xml"), nested(MaxXMLDepth));
  WriteAll(dir.File("deep.xml"), nested(MaxXMLDepth + 1));
  WriteAll(dir.File("huge.xml"), nested(60000));

  TXMLReader r;
  EXPECT_TRUE(r.LoadFromFile(dir.File("ok.xml"))) << r.LastError().toStdString();
  EXPECT_FALSE(r.XML().isEmpty());
  for (const char *name : {"deep.xml", "huge.xml"}) {
    EXPECT_FALSE(r.LoadFromFile(dir.File(name))) << name;
    EXPECT_TRUE(r.LastError().contains(dir.File(name))) << r.LastError().toStdString();
    EXPECT_TRUE(r.LastError().contains("nested deeper")) << r.LastError().toStdString();
    TXMLReader m;
    m.SetXML("<Catalog/>");
    EXPECT_FALSE(m.MergeFromFile(dir.File(name), "./Item", "Name")) << name;
  }
  TXMLDocument doc;
  // Parsing text from memory enforces the same limit, throwing EXMLError.
  EXPECT_THROW(doc.LoadXML(QString::fromUtf8(nested(MaxXMLDepth + 1))), EXMLError);
}

// Indenting grows the text by a bounded amount per line, whatever the nesting.
TEST(tqXML, IndentingStaysLinear) {
  // One depth is inside the nesting cap. The other, 3000, is only size-checked when it is not
  // below the cap.
  for (int depth : {MaxXMLDepth - 1, 3000}) {
    QString text;
    for (int i = 0; i < depth; ++i)
      text += QStringLiteral("<a><b/>");
    for (int i = 0; i < depth; ++i)
      text += QStringLiteral("</a>");
    const QString indented = IndentXMLText(text);
    // Output under fifty times the input size shows indentation does not grow with nesting depth
    // on each line.
    EXPECT_LT(indented.size(), text.size() * 50) << depth;
    TXMLDocument reread;
    if (depth < MaxXMLDepth) {
      reread.LoadXML(indented); // still the same document
      // Indenting adds only whitespace, so reparsing must give the same serialized document as
      // parsing the unindented text.
      EXPECT_EQ(reread.Xml(), [&] {
        TXMLDocument d;
        d.LoadXML(text);
        return d.Xml();
      }());
    }
  }
}
