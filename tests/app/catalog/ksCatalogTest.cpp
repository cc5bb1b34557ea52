/*
 * Tests the catalog module, which reads instrument, format and parameter definitions from XML
 * files in a program folder. Each test points the settings and program folders at fresh locations
 * through the fixture's Open, which builds a TCatalog that the global Catalog then refers to. The
 * tests check the merged document, the sorted name lists, the group and series maps, and the
 * lookups built from them. Dialogs shown while loading are captured by the fixture's TDialogScope,
 * so tests can count the messages. Some tests generate large catalogs and bound the CPU time they
 * take to load and list.
 */
#include "TestSupport.h"
#include "ksCommon.h"
#include <QDateTime>
#include <QFile>
#include <sys/stat.h>

namespace {

// Folder of catalog XML files shared by most tests; the macro is a string literal joined to the
// suffix at compile time.
const QString kFixture = QStringLiteral(QUILLET_TEST_DATA "/catalog");

// Turns a possibly null list into a QStringList, giving an empty list for null so an assertion
// compares against {} instead of crashing.
QStringList Lines(const TStrings *List) { return List ? List->ToStringList() : QStringList(); }

// Gives the names stored as the nested TStrings object of entry Name; a null list, an absent name,
// or an object that is not a TStrings (the dynamic_cast yields null) all give an empty list.
QStringList Members(const TStrings *List, const QString &Name) {
  const int i = List ? List->IndexOf(Name) : -1;
  return i < 0 ? QStringList() : Lines(dynamic_cast<const TStrings *>(List->Objects(i)));
}

// Reads the Name of each top-level Instrument of the merged document in document order, so
// definitions repeated across files show up twice; a missing Name reads as an empty string.
QStringList DocumentInstruments() {
  QStringList names;
  for (const TXMLNode &n : SelectNodes(Catalog->XML()->Root(), QStringLiteral("./Instrument")))
    names << ReadNodeText(n, QStringLiteral("Name"), QString());
  return names;
}

// Overwrites the file with the raw bytes; ASSERT_TRUE returns only from this void helper, so a
// failed open ends the helper and not the calling test.
void WriteText(const QString &Name, const QByteArray &Text) {
  QFile f(Name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Text);
}

// A catalog module reading a catalog folder, with its own settings and no switches.
class CatalogTest : public ::testing::Test {
protected:
  // Used as the settings folder, so each test starts with settings of its own.
  TTempDir FConfig;
  // Collects the text of each dialog in Shown instead of displaying it.
  TDialogScope FDialogs;
  // Resetting this destroys the catalog; tests do so before opening another one or before their
  // temporary folder goes away.
  std::unique_ptr<TCatalog> FCatalog;
  // Saved when the fixture is built, so TearDown can put the global switches back.
  bool FOldInternal = InternalMode, FOldDebug = DebugMode;

  // Switches and folders are set before the catalog is constructed, because the tests inspect the
  // read results straight after Open; debug output is always off here.
  void Open(const QString &Folder, bool Internal = false) {
    InternalMode = Internal;
    DebugMode = false;
    SetSettingsFolder(FConfig.Path());
    SetProgramFolder(Folder);
    FCatalog = std::make_unique<TCatalog>();
  }
  // The catalog is destroyed first, while the folders still point where it was opened; the globals
  // are then restored and the folders cleared for the next test.
  void TearDown() override {
    FCatalog.reset();
    InternalMode = FOldInternal;
    DebugMode = FOldDebug;
    SetSettingsFolder(QString());
    SetProgramFolder(QString());
  }
};

TEST_F(CatalogTest, MergeOrderWithAndWithoutTheInternalSwitch) {
  Open(kFixture);
  // Constructing the catalog makes it the global Catalog the rest of the test uses.
  EXPECT_EQ(Catalog, FCatalog.get());
  // Kestrane files by name, "Develop" last; "Notes.xml" and "Internal*.xml" are not read.
  EXPECT_EQ(DocumentInstruments(),
            QStringList({"Tide Gauge", "Current Meter", "Shared", "SVP Basic", "SVP Plus", "SVP Pro", "Tide Gauge",
                         "Test|Hidden", "Loose", "Orphan", "Shared", "Prototype"}));
  EXPECT_TRUE(Catalog->Formats_XML().isEmpty());
  EXPECT_TRUE(Catalog->Instruments_XML().endsWith("/Kestrane_Instruments.xml"));
  // The definition merged first wins.
  EXPECT_TRUE(Catalog->GetInstrumentXML("Tide Gauge").contains("Extra"));
  EXPECT_TRUE(Catalog->GetInstrumentXML("Shared").contains("Extra"));

  // After the switch a reread adds the internal file: the first nine names are unchanged, and
  // "Factory Probe" lands between the two "Shared" definitions.
  InternalMode = true;
  Catalog->ReadXMLFiles(nullptr);
  EXPECT_EQ(DocumentInstruments().mid(9), QStringList({"Orphan", "Shared", "Factory Probe", "Shared", "Prototype"}));
  EXPECT_TRUE(Catalog->GetInstrumentXML("Shared").contains("Extra"));
  // The internal file brings a group of its own.
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Factory"), QStringList({"Factory Probe"}));
  // A refresh starts the lists afresh: without the switch the internal names are gone.
  InternalMode = false;
  Catalog->ReadXMLFiles(nullptr);
  EXPECT_EQ(Catalog->Instruments()->IndexOf("Factory Probe"), -1);
  EXPECT_EQ(Catalog->InstrumentGroups()->IndexOf("Factory"), -1);
}

TEST_F(CatalogTest, GroupsSeriesAndNames) {
  Open(kFixture);
  // Unlike the document list, each name appears once, sorted without regard to case ("Shared"
  // before "SVP Basic").
  EXPECT_EQ(Lines(Catalog->Instruments()),
            QStringList({"Current Meter", "Loose", "Orphan", "Prototype", "Shared", "SVP Basic", "SVP Plus", "SVP Pro",
                         "Test|Hidden", "Tide Gauge"}));
  // Group names are sorted; each entry carries its member list as its object.
  EXPECT_EQ(Lines(Catalog->InstrumentGroups()),
            QStringList({"Current", "Develop", "Level", "Other", "Profilers", "Sound Velocity", "Tide"}));
  // The series' group joins the instrument's own; no group or a "|" in the name gives "Other".
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Profilers"), QStringList({"SVP Basic", "SVP Pro"}));
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Sound Velocity"), QStringList({"SVP Basic", "SVP Pro"}));
  // Members keep document order rather than sorted order: "Loose" follows "Test|Hidden".
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Other"),
            QStringList({"Shared", "SVP Plus", "Test|Hidden", "Loose", "Orphan"}));
  // Tide Gauge is listed under both of its groups.
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Tide"), QStringList({"Tide Gauge"}));
  EXPECT_EQ(Members(Catalog->InstrumentGroups(), "Level"), QStringList({"Tide Gauge"}));
  // "Profiler" is completed; "RZN series" already ends in "series".
  EXPECT_EQ(Lines(Catalog->InstrumentSeries()), QStringList({"Profiler Series", "RZN series"}));
  // Only SVP Basic is listed, although the resolved SVP Pro node also reads this Series (next
  // test).
  EXPECT_EQ(Members(Catalog->InstrumentSeries(), "Profiler Series"), QStringList({"SVP Basic"}));
  EXPECT_EQ(Members(Catalog->InstrumentSeries(), "RZN series"), QStringList({"Current Meter"}));
  // A series can be fetched as a node under its completed name.
  EXPECT_FALSE(Catalog->GetInstrumentNode("Profiler Series").IsNil());
}

TEST_F(CatalogTest, SeriesAndInheritanceTwoLevelsDeep) {
  Open(kFixture);
  const TXMLNode pro = Catalog->GetInstrumentNode("SVP Pro");
  ASSERT_FALSE(pro.IsNil());
  EXPECT_EQ(ReadNodeText(pro, "Name", ""), "SVP Pro");
  EXPECT_EQ(ReadNodeText(pro, "Series", ""), "Profiler Series");
  EXPECT_EQ(ReadNodeText(pro, "Interrupt/Command", ""), "#"); // series
  EXPECT_EQ(ReadNodeText(pro, "Header/Serial_Number/Get", ""), "#019");
  EXPECT_EQ(ReadNodeText(pro, "Run/Command", ""), "#028");  // grandparent
  EXPECT_EQ(ReadNodeText(pro, "Tare/Command", ""), "#007"); // parent
  EXPECT_EQ(ReadNodeText(pro, "Config/Prompt", ""), "]");   // own attribute wins
  // Resolution removes the Inherit element from the node it returns.
  EXPECT_TRUE(SelectNode(pro, "./Inherit").IsNil());
  TksLoggerCommands commands;
  // The resolved Download element parses into logger commands, with values taken through
  // inheritance.
  EXPECT_TRUE(commands.Read(SelectNode(pro, "./Download")));
  EXPECT_EQ(commands.Download.Command, "#041");
  EXPECT_EQ(StrToProtocol(commands.Protocol), 7);
  EXPECT_TRUE(commands.Sync);
  EXPECT_EQ(commands.Filter, "*.bin");
  // An unknown parent is dropped and nothing else changes.
  EXPECT_TRUE(SelectNode(Catalog->GetInstrumentNode("Orphan"), "./Inherit").IsNil());

  // The generic name matches without regard to case and yields empty XML instead of an exception.
  EXPECT_EQ(Catalog->GetInstrumentXML("generic INSTRUMENT"), "");
  try {
    Catalog->GetInstrumentXML("Nothing");
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Instrument not found: \"Nothing\"");
  }
  // Names go into the queries as values: an apostrophe finds nothing instead of failing.
  EXPECT_TRUE(Catalog->GetInstrumentNode("O'Brien").IsNil());
}

TEST_F(CatalogTest, InstrumentListsByKindAndGroup) {
  Open(kFixture);
  TStringList grouped(true);
  // goList fills the list with group names, each carrying its downloadable members; groups with no
  // such instrument are left out.
  Catalog->GetInstruments("", "", {ksDownloadable}, &grouped, goList);
  EXPECT_EQ(Lines(&grouped), QStringList({"Current", "Other", "Profilers", "Sound Velocity"}));
  EXPECT_EQ(Members(&grouped, "Profilers"), QStringList({"SVP Basic", "SVP Pro"}));
  // The match ignores case and returns every group holding the instrument, joined by ";"; an
  // instrument absent from the list gives an empty string.
  EXPECT_EQ(TCatalog::FindInstrument(&grouped, "svp pro"), "Profilers;Sound Velocity");
  EXPECT_EQ(TCatalog::FindInstrument(&grouped, "Loose"), "");

  // One list serves every case, so each call must replace what the previous one left.
  TStringList list;
  struct TCase {
    QString Series, Group;
    TksInstrumentTypes Types;
    TListGroupOption Grouping;
    QStringList Expected;
  };
  // With goPrefix each line is "Group\Name", one per membership, so an instrument in two groups
  // appears twice, as SVP Basic and SVP Pro do in the last case.
  const TCase cases[] = {
      {"Profiler Series", "", {ksAllInstruments}, goNone, {"SVP Basic"}},
      {"", "Tide", {ksAllInstruments}, goNone, {"Tide Gauge"}},
      {"", "", {ksSeries}, goNone, {"Profiler Series"}},
      {"", "", {ksConfigurable}, goNone, {"SVP Basic", "SVP Plus", "SVP Pro"}},
      {"", "Level", {ksAllInstruments}, goPrefix, {"Level\\Tide Gauge"}},
      {"",
       "",
       {ksSyncable},
       goPrefix,
       {"Other\\SVP Plus", "Profilers\\SVP Basic", "Profilers\\SVP Pro", "Sound Velocity\\SVP Basic",
        "Sound Velocity\\SVP Pro"}},
  };
  for (const TCase &c : cases) {
    Catalog->GetInstruments(c.Series, c.Group, c.Types, &list, c.Grouping);
    EXPECT_EQ(Lines(&list), c.Expected) << c.Series.toStdString() << "/" << c.Group.toStdString();
  }
  // Without an output list the call returns nullptr.
  EXPECT_EQ(Catalog->GetInstruments("", "", {ksAllInstruments}, nullptr), nullptr);
}

TEST_F(CatalogTest, FormatsParametersAndSentences) {
  Open(kFixture);
  // Format names come sorted, and a format type narrows them.
  EXPECT_EQ(Lines(Catalog->GetFormats(ftAll)), QStringList({"GPS", "Level Fixed", "SVP Text"}));
  EXPECT_EQ(Lines(Catalog->GetFormats(ftDelimited)), QStringList({"SVP Text"}));
  EXPECT_EQ(Lines(Catalog->GetFormats(ftNMEA)), QStringList({"GPS"}));
  EXPECT_EQ(Catalog->GetFormatType("Level Fixed"), "Fixed");
  // An unknown format gives empty XML, not an exception.
  EXPECT_EQ(Catalog->GetFormatXML("None"), "");

  // Parameters keep catalog order, unsorted.
  EXPECT_EQ(Lines(Catalog->ParameterNames()), QStringList({"Temperature", "Sound Velocity", "Pressure", "Depth"}));
  // Aliases resolve without regard to case; a name with no alias comes back unchanged.
  EXPECT_EQ(Catalog->ParameterAlias("Temp"), "Temperature");
  EXPECT_EQ(Catalog->ParameterAlias("tempf"), "Temperature");
  EXPECT_EQ(Catalog->ParameterAlias("sound velocity"), "Sound Velocity");
  EXPECT_EQ(Catalog->ParameterAlias("Salinity"), "Salinity");
  EXPECT_EQ(Catalog->ParameterUnits("SV"), "m/s");
  EXPECT_EQ(Catalog->ParameterType("Temp"), "Float");
  EXPECT_EQ(Catalog->ParameterFormat("Temperature"), "0.000");
  // An unknown parameter has empty units and, below, no color.
  EXPECT_EQ(Catalog->ParameterUnits("Salinity"), "");
  EXPECT_EQ(Catalog->ParameterColor("Temp"), TColor(0x0000FF));
  EXPECT_EQ(Catalog->ParameterColor("Temp"), TColor(0x0000FF)); // from the cache
  EXPECT_EQ(Catalog->ParameterColor("SV"), TColor(0xFF8000));
  EXPECT_EQ(Catalog->ParameterColor("Pressure"), TColor(0x800000));
  EXPECT_EQ(Catalog->ParameterColor("Depth"), clNone);
  EXPECT_EQ(Catalog->ParameterColor("Salinity"), clNone);

  // NMEA sentences are looked up by their tag.
  const TNMEAString *s = DefaultNMEAStrings()->GetString("$PKSVP");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Description(), "Sound velocity");
  EXPECT_NE(DefaultNMEAStrings()->GetString("$GPGGA"), nullptr);
}

TEST_F(CatalogTest, BrokenAndDuplicateFiles) {
  TTempDir folder;
  // The fixture is copied so files can be added and retimed without touching it.
  for (const QString &name : QDir(kFixture).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(kFixture + "/" + name, folder.File(name)));
  // The elements are never closed, so this file fails to parse.
  WriteText(folder.File("Kestrane_Bad.xml"), "<Kestrane><Instrument Name=\"Bad\">");
  // The same name in another case, newer: it is used and the user is told.
  WriteText(folder.File("KESTRANE_EXTRA.xml"),
            "<Kestrane><Instrument Name=\"Tide Gauge\"><Description>Newer</Description></Instrument></Kestrane>");
  // Backdating the lower-case file makes the upper-case one the newer of the pair.
  QFile old(folder.File("Kestrane_Extra.xml"));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
  old.close();

  Open(folder.Path());
  // Exactly one invalid-XML message names the broken file.
  EXPECT_EQ(FDialogs->Shown.filter("Invalid XML File: Kestrane_Bad.xml\n").size(), 1)
      << FDialogs->Shown.join("|").toStdString();
  EXPECT_EQ(FDialogs->Shown.filter("Duplicate codes file found: ").size(), 1);
  EXPECT_TRUE(Catalog->GetInstrumentXML("Tide Gauge").contains("Newer"));
  // Current Meter is gone once the older file is passed over, while instruments from the other
  // files remain and nothing from the broken file is listed.
  EXPECT_EQ(Catalog->Instruments()->IndexOf("Current Meter"), -1);
  EXPECT_GE(Catalog->Instruments()->IndexOf("SVP Pro"), 0);
  EXPECT_GE(Catalog->Instruments()->IndexOf("Prototype"), 0);
  EXPECT_EQ(Catalog->Instruments()->IndexOf("Bad"), -1);
}

TEST_F(CatalogTest, EmptyFolderAndTheShippedCatalog) {
  TTempDir empty;
  Open(empty.Path());
  // An empty folder loads with no instruments; the generic name still answers empty, and any other
  // name throws.
  EXPECT_EQ(Catalog->Instruments()->Count(), 0);
  EXPECT_EQ(Catalog->GetInstrumentXML("Generic Instrument"), "");
  EXPECT_THROW(Catalog->GetInstrumentXML("SVP Basic"), Exception);
  EXPECT_EQ(FDialogs->Shown.filter("Kestrane_Instruments.xml\" not found").size(), 1)
      << FDialogs->Shown.join("|").toStdString();
  // The catalog is destroyed and the messages cleared, so the next Open is counted alone.
  FCatalog.reset();
  FDialogs->Shown.clear();

  // The catalog the programs install reads without a message and gives every family.
  Open(QStringLiteral(QUILLET_TEST_DATA "/../../catalog"));
  EXPECT_TRUE(FDialogs->Shown.isEmpty()) << FDialogs->Shown.join("|").toStdString();
  EXPECT_GE(Catalog->Instruments()->Count(), 5);
  // Each installed instrument, after inheritance, has an interrupt command.
  for (const QString &name : Lines(Catalog->Instruments())) {
    const TXMLNode n = Catalog->GetInstrumentNode(name);
    EXPECT_FALSE(ReadNodeText(n, "Interrupt/Command", "").isEmpty()) << name.toStdString();
  }
}

// A catalog that is missing, a folder or a pipe, or one that does not parse, is reported naming
// the file and what is wrong; the program starts without its instruments.
TEST_F(CatalogTest, CatalogFilesThatCannotBeReadAreReported) {
  const struct {
    const char *Kind, *Reason;
  } cases[] = {{"missing", "not found"},
               {"folder", "it is a folder"},
               {"pipe", "it is not a regular file"},
               {"broken", "line 3: "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Kind);
    TTempDir folder;
    const QString file = folder.File("Kestrane_Instruments.xml");
    // The catalog path is made a directory.
    if (c.Kind == std::string("folder")) {
      ASSERT_TRUE(QDir().mkpath(file));
    }
    if (c.Kind == std::string("pipe")) {
      // A named pipe with mode 0600 is created at the catalog path.
      ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    if (c.Kind == std::string("broken")) WriteText(file, "<Kestrane>\n<Instrument Name=\"A\">\n</Kestrane>\n");
    FDialogs->Shown.clear();
    Open(folder.Path());
    // Exactly one message, naming the file and the reason, for each kind.
    ASSERT_EQ(FDialogs->Shown.size(), 1) << FDialogs->Shown.join("|").toStdString();
    EXPECT_TRUE(FDialogs->Shown[0].contains(file) && FDialogs->Shown[0].contains(c.Reason))
        << FDialogs->Shown[0].toStdString();
    EXPECT_EQ(Catalog->Instruments()->Count(), 0);
    // Destroyed inside the loop, before this case's temporary folder is removed.
    FCatalog.reset();
  }
}

// Instruments inheriting in a long chain, each named before its parent, load in time linear in
// the catalog: each is resolved once, after its parents. A loop of parents is passed by.
TEST_F(CatalogTest, InheritanceChainsAndLoops) {
  TTempDir folder;
  const int n = 2000;
  QByteArray xml = "<Kestrane>\n";
  // Writes I1999 down to I1, each inheriting from the next lower one, so each child precedes its
  // parent; I0 comes last and holds the Run command.
  for (int k = n - 1; k > 0; --k)
    xml += QStringLiteral("<Instrument Name=\"I%1\"><Inherit>I%2</Inherit></Instrument>\n").arg(k).arg(k - 1).toUtf8();
  // A and B inherit from each other, and S from itself.
  xml += "<Instrument Name=\"I0\"><Run><Command>#028</Command></Run></Instrument>\n"
         "<Instrument Name=\"A\"><Inherit>B</Inherit></Instrument>\n"
         "<Instrument Name=\"B\"><Inherit>A</Inherit><Run><Command>b</Command></Run></Instrument>\n"
         "<Instrument Name=\"S\"><Inherit>S</Inherit></Instrument>\n</Kestrane>\n";
  WriteText(folder.File("Kestrane_Instruments.xml"), xml);
  TCpuTimer took;
  Open(folder.Path());
  // Before, each instrument merged its whole line of parents again: minutes for this one.
  EXPECT_LT(took.elapsed(), ScaledMs(60000)) << "a chain of " << n << " took " << took.elapsed() << " ms of CPU";
  EXPECT_TRUE(FDialogs->Shown.isEmpty()) << FDialogs->Shown.join("|").toStdString();
  for (const QString name : {"I1", "I1000", "I1999", "A", "B"}) {
    const TXMLNode i = Catalog->GetInstrumentNode(name);
    // Every name in the chain gets "#028" from I0; A gets "b" from B, which keeps its own.
    EXPECT_EQ(ReadNodeText(i, "Run/Command", ""), name.startsWith('I') ? "#028" : "b") << name.toStdString();
    EXPECT_TRUE(SelectNode(i, "./Inherit").IsNil()) << name.toStdString();
  }
  // A self-inheriting instrument loses its Inherit element too.
  EXPECT_TRUE(SelectNode(Catalog->GetInstrumentNode("S"), "./Inherit").IsNil());
}

// Tens of thousands of ungrouped instruments, some in series, load in time linear in the catalog:
// each name is listed once (a repeat in other case too) in the catalog's order. Before, each was
// looked up through every name listed before it: minutes for this one.
TEST_F(CatalogTest, TensOfThousandsOfUngroupedInstruments) {
  TTempDir folder;
  const int n = 40000;
  QByteArray xml = "<Kestrane>\n<Series Name=\"Alpha\"><Run><Command>#028</Command></Run></Series>\n";
  // Odd k join series Alpha and even k stand alone, giving 20000 of each.
  for (int k = 0; k < n; ++k)
    xml += (k % 2 ? QStringLiteral("<Instrument Name=\"I%1\"><Series>Alpha</Series></Instrument>\n")
                  : QStringLiteral("<Instrument Name=\"I%1\"/>\n"))
               .arg(k)
               .toUtf8();
  // "i7" repeats I7 in other case, so it is not counted: the total stays n.
  xml += "<Instrument Name=\"i7\"/>\n</Kestrane>\n";
  WriteText(folder.File("Kestrane_Instruments.xml"), xml);
  TCpuTimer took;
  Open(folder.Path());
  EXPECT_LT(took.elapsed(), ScaledMs(60000)) << n << " instruments took " << took.elapsed() << " ms of CPU";
  EXPECT_TRUE(FDialogs->Shown.isEmpty()) << FDialogs->Shown.join("|").toStdString();
  EXPECT_EQ(Catalog->Instruments()->Count(), n);
  const TStringList *groups = Catalog->InstrumentGroups();
  // None of the instruments has a group, so all n fall under "Other", in catalog order.
  const auto *other = dynamic_cast<const TStringList *>(groups->Objects(groups->IndexOf("Other")));
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Count(), n);
  EXPECT_EQ(other->Strings(0), "I0");
  EXPECT_EQ(other->Strings(n - 1), QStringLiteral("I%1").arg(n - 1));
  const TStringList *series = Catalog->InstrumentSeries();
  const auto *alpha = dynamic_cast<const TStringList *>(series->Objects(series->IndexOf("Alpha Series")));
  ASSERT_TRUE(alpha);
  // The n / 2 odd-numbered instruments, under the series name completed to "Alpha Series".
  EXPECT_EQ(alpha->Count(), n / 2);
  EXPECT_EQ(ReadNodeText(Catalog->GetInstrumentNode("I1"), "Run/Command", ""), "#028") << "merged with its series";

  // The connection wizard's tree: every instrument of every group, each found by its name. Before,
  // each was searched for through the whole catalog: six minutes for this one.
  TCpuTimer listed;
  TStringList grouped(true);
  Catalog->GetInstruments("", "", {ksAllInstruments}, &grouped, goList);
  EXPECT_LT(listed.elapsed(), ScaledMs(60000)) << "the list took " << listed.elapsed() << " ms of CPU";
  EXPECT_EQ(Lines(&grouped), QStringList({"Other"}));
  EXPECT_EQ(Members(&grouped, "Other").size(), n);
  // goPrefix gives one line per membership; each instrument here has one group, so there are n
  // lines.
  Catalog->GetInstruments("", "", {ksAllInstruments}, &grouped, goPrefix);
  EXPECT_EQ(grouped.Count(), n);
  EXPECT_EQ(grouped.Strings(0), "Other\\I0");
}

} // namespace
