/*
 * Tests the catalog's command and code types: logger commands read from an XML element, where
 * bracketed tokens in attribute text become control characters and are written back in bracket
 * form, then TksCode's setters, XML load and save and copying, and finally TksCodeList, which keys
 * codes by their text. Each test builds its XML through the local Parse helper.
 */
#include "TestSupport.h"
#include "ksCommon.h"

namespace {

// Parse stores the new document in the caller's pointer because the returned element is read from
// it; a later call replaces that document, so each node is used only until the next Parse on the
// same pointer.
TXMLNode Parse(TXMLDocumentPtr &Doc, const QString &Text) {
  Doc = std::make_shared<TXMLDocument>();
  Doc->LoadXML(Text);
  return Doc->DocumentElement();
}

TEST(Codes, CommandTextsAndLoggerCommands) {
  TXMLDocumentPtr doc;
  const TXMLNode n = Parse(doc, R"(<Download>
      <List Put="#040" Filter="*.bin" ChDir="#044" Directories="Yes"/>
      <Download Command="#010[PAUSE]#011[pause][13]" Message="Start[13]" Protocol="zmodem" DefaultExt=".bin"
                SplitFiles="Yes" Sync="1" Continuous="Y"/>
      <Clear Message="Clear all?"/>
    </Download>)");
  TksLoggerCommands c;
  ASSERT_TRUE(c.Read(n));
  // "[PAUSE]" and "[pause]" both become QChar(16) and "[13]" becomes a carriage return, while
  // "#010" is kept as typed.
  EXPECT_EQ(c.Download.Command, QString("#010") + QChar(16) + "#011" + QChar(16) + "\r");
  EXPECT_EQ(c.Download.Message, "Start\r");
  EXPECT_TRUE(c.Download.Continuous);
  EXPECT_EQ(c.List.Command, "#040"); // "Put" stands in for "Command"
  // An element with only a Message gives an empty command, and an element that is absent, as
  // Delete here, gives an empty command too.
  EXPECT_EQ(c.Clear.Command, "");
  EXPECT_EQ(c.Clear.Message, "Clear all?");
  EXPECT_TRUE(c.Delete.Command.isEmpty());
  EXPECT_EQ(StrToProtocol(c.Protocol), 7);
  EXPECT_EQ(c.DefaultExt, ".bin");
  EXPECT_TRUE(c.SplitFiles && c.Sync && c.Directories);
  EXPECT_EQ(c.Filter, "*.bin");
  EXPECT_EQ(c.ChDir, "#044");
  EXPECT_EQ(StrToProtocol("Unknown"), 0);
  EXPECT_EQ(StrToProtocol("kmodemjwc"), 14);

  // Without a Download element the download command and its options are empty.
  const TXMLNode bare = Parse(doc, "<Download><List Command='#040'/></Download>");
  // Reading again into the same object empties the fields the new element lacks, so Read replaces
  // the old values instead of merging with them.
  ASSERT_TRUE(c.Read(bare));
  EXPECT_TRUE(c.Download.Command.isEmpty() && c.Protocol.isEmpty() && !c.SplitFiles);
  // A null node makes Read fail and still clears the object, as the List command checked next
  // shows.
  EXPECT_FALSE(c.Read(TXMLNode()));
  EXPECT_TRUE(c.List.Command.isEmpty());

  // Write and read back.
  TksCommand cmd;
  cmd.Assign(QString("#1") + QChar(16) + "\r", "Go\r", true);
  const TXMLNode w = Parse(doc, "<Run/>");
  ASSERT_TRUE(cmd.Write(w));
  // Write gives each control character back as its decimal code in brackets: QChar(16) becomes
  // "[16]", not "[PAUSE]", and "\r" becomes "[13]".
  EXPECT_EQ(ReadNodeText(w, "Command", ""), "#1[16][13]");
  TksCommand back;
  EXPECT_TRUE(back.Read(w));
  EXPECT_EQ(back.Command, cmd.Command);
  EXPECT_EQ(back.Message, cmd.Message);
  EXPECT_TRUE(back.Continuous);
}

TEST(Codes, CodeSettersValuesAndXML) {
  TksCode code;
  code.SetCode("ABC");
  code.SetIsInherited(true);
  // SetCode compares ignoring case, so "abc" is no change: the code stays "ABC" and the inherited
  // flag stays set until SetDescription clears it.
  code.SetCode("abc"); // letter case alone is no change
  EXPECT_EQ(code.Code(), "ABC");
  EXPECT_TRUE(code.IsInherited());
  code.SetDescription("Rate");
  EXPECT_FALSE(code.IsInherited());

  TXMLDocumentPtr doc;
  // The Command attribute stands in for Code, and Values is split at both "," and ";".
  const TXMLNode values = Parse(doc, "<Code Command='#003' Values='1,2;3' User='Yes'/>");
  code.LoadFromXML(values);
  EXPECT_EQ(code.Code(), "#003");
  EXPECT_EQ(code.Values()->ToStringList(), QStringList({"1", "2", "3"}));
  EXPECT_EQ(code.DataType(), ntString); // "Text" when absent
  EXPECT_TRUE(code.User());
  EXPECT_EQ(code.Description(), "Rate"); // absent values keep the current ones
  EXPECT_EQ(code.GetValue(2), "3");
  // An index one past the last value gives an empty text.
  EXPECT_EQ(code.GetValue(code.ValueCount()), "");

  TksCode options;
  // An Option's Name is trimmed and joined to its Value as "Name=Value"; an option without a name
  // gives its value alone, with "[13]" decoded.
  options.LoadFromXML(Parse(doc, "<Code Code='#004'><Option Name=' Fast ' Value='1'/><Option Value='[13]'/></Code>"));
  EXPECT_EQ(options.Values()->ToStringList(), QStringList({"Fast=1", "\r"}));
  // GetValue returns only the part after "=", so "Fast=1" gives "1".
  EXPECT_EQ(options.GetValue(0), "1");
  options.SetDataType(ntUnknown);
  options.SetExample("5");

  const TXMLNode saved = Parse(doc, "<Code/>");
  options.SaveToXML(saved);
  // ntUnknown writes no DataType attribute, so reading back falls to the ntString default.
  EXPECT_EQ(ReadNodeText(saved, "DataType", "none"), "none");
  TksCode back;
  back.LoadFromXML(saved);
  EXPECT_EQ(back.Code(), "#004");
  EXPECT_EQ(back.Values()->ToStringList(), options.Values()->ToStringList());
  EXPECT_EQ(back.Example(), "5");
  EXPECT_EQ(back.DataType(), ntString);

  TksCode copy;
  copy.Assign(&back);
  EXPECT_EQ(copy.Code(), "#004");
  EXPECT_EQ(copy.Values()->ToStringList(), back.Values()->ToStringList());
  TStringList notACode;
  // Assign from anything that is not a TksCode throws.
  EXPECT_THROW(copy.Assign(&notACode), Exception);
}

TEST(Codes, CodeListKeyedByText) {
  TComponent owner;
  TksCodeList list(&owner);
  // Add with a null object creates a new code, owned by the list's owner as checked below.
  TksCode *b = list.Add("#002", nullptr);
  TksCode *a = list.Add("#001", nullptr);
  b->SetCode("#002");
  a->SetCode("#001");
  // Adding text already in the list returns the existing code and leaves the count at 2.
  EXPECT_EQ(list.Add("#002", nullptr), b);
  EXPECT_EQ(list.Count(), 2);
  // The list is kept sorted by text: "#001" comes first although it was added second.
  EXPECT_EQ(list.Strings(0), "#001");
  EXPECT_EQ(list.Items("#002"), b);
  EXPECT_EQ(list.Items("#009"), nullptr);
  EXPECT_EQ(b->Owner(), &owner);
  TComponent other;
  try {
    // AddObject refuses a component that is not a code; with a null object it creates a new code
    // instead.
    list.AddObject("#003", &other);
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Cannot add \"#003\" to Code List");
  }
  list.AddObject("#004", nullptr);
  EXPECT_NE(list.Items("#004"), nullptr);
  a->SetDescription("first");
  // SetItem under a new key with an existing code gives an item that carries that code's
  // description.
  list.SetItem("#005", a);
  ASSERT_NE(list.Items("#005"), nullptr);
  EXPECT_EQ(list.Items("#005")->Description(), "first");
}

} // namespace
