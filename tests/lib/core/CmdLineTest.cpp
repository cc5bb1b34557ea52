#include "CmdLine.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include <QFile>
#include <QStringEncoder>

TEST(CmdLine, Entries) {
  TTempDir dir;
  const QString existing = dir.File("cast.ksd");
  QFile(existing).open(QIODevice::WriteOnly);
  struct Case {
    QStringList Arguments, Entries, Operands = {};
  } cases[] = {
      {{"/Port=COM3", "--AutoConnect", "data.ksd", "/Record", "My Data"},
       {"/Port", "COM3", "/AutoConnect", "data.ksd", "/Record", "My Data"}},
      {{"-x", "-", "--"}, {"-x", "-"}}, // a single dash makes no switch
      // a value is a name as given, blanks at its ends and all; a switch is read without them
      {{" lead.ksd", "trail.ksd ", " --Port", "--Port=COM3 ", "/Debug "},
       {" lead.ksd", "trail.ksd ", " --Port", "/Port", "COM3", "/Debug"}},
      // "--" ends the switches: what follows is names, however they look
      {{"--Port", "COM3", "--", "--double.ksd", "/Debug", "--", " x "},
       {"/Port", "COM3"},
       {"--double.ksd", "/Debug", "--", " x "}},
      {{"/home/u/cast.ksd", "/Debug"}, {"/home/u/cast.ksd", "/Debug"}}, // a path is a value
      {{existing}, {existing}},
      {{"/tmp"}, {"/tmp"}},                                // an existing folder is a value too
      {{"/Port=/dev/ttyUSB0"}, {"/Port", "/dev/ttyUSB0"}}, // "/" after "=" is the value's
      {{"--Port=/dev/pts/3", "--File", "/home/u/a b.ksd"}, {"/Port", "/dev/pts/3", "/File", "/home/u/a b.ksd"}},
      {{"/Port=", "x"}, {"/Port", "", "x"}},
      {{"", "  ", "a=b"}, {"  ", "a=b"}},
      {{"--/Port"}, {"/Port"}},
      {{"/P\u00f6rt=\u00e4\u20ac", "\u00e9t\u00e9"}, {"/P\u00f6rt", "\u00e4\u20ac", "\u00e9t\u00e9"}},
      {{"--" + QString(100000, u'x') + "=1"}, {"/" + QString(100000, u'x'), "1"}},
  };
  for (const auto &c : cases) {
    TParamStringParser p(c.Arguments);
    EXPECT_EQ(p.ToStringList(), c.Entries) << c.Arguments.join(' ').toStdString();
    EXPECT_EQ(p.Operands(), c.Operands) << c.Arguments.join(' ').toStdString();
  }
  // a switch is named as it was written
  TParamStringParser p(QStringList{"--double.ksd", "/Port=COM3", "--PORT"});
  EXPECT_EQ(p.GivenAs("/double.ksd"), "--double.ksd");
  EXPECT_EQ(p.GivenAs("/Port"), "/Port=COM3");
  EXPECT_EQ(p.GivenAs("/PORT"), "--PORT");
  EXPECT_EQ(p.GivenAs("COM3"), "COM3");
}

TEST(CmdLine, Queries) {
  TParamStringParser p(QStringList{"/Port=COM3", "--AutoConnect", "data.ksd", "/Record", "My Data", "/Files", "a", "b",
                                   "/tmp", "/Dev", "/dev/ttyS0", "/Empty=", "next", "/Length", "12,5"});
  struct Case {
    QString Name;
    int SubParams;
    bool Exists;
    QString Param;
  } cases[] = {
      {"AutoConnect", 1, true, "data.ksd"}, // a flag takes the value after it when asked for one
      {"autoconnect", 0, true, ""},
      {"/Port", 1, true, "COM3"},
      {" \t/Port", 1, true, "COM3"},
      {"port|p", 1, true, "COM3"},
      {"P|Port", 1, true, "COM3"},
      {"-Port", 1, false, ""}, // "/-Port" is asked for
      {"Record", 1, true, "My Data"},
      {"Files", -1, true, "a,b,/tmp"}, // existing "/tmp" is a value
      {"Files", 1, true, "a"},
      {"Files", 0, true, ""},
      {"Dev", 1, true, "/dev/ttyS0"},
      {"Empty", -1, true, ""},
      {"Missing", 1, false, ""},
      {"", 1, false, ""},
      {"/", 1, false, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(p.GetExists(c.Name), c.Exists) << c.Name.toStdString();
    EXPECT_EQ(p.Exists(c.Name), c.Exists) << c.Name.toStdString();
    EXPECT_EQ(p.GetParam(c.Name, c.SubParams), c.Param) << c.Name.toStdString();
  }
  EXPECT_EQ(p.IndexOf("data.ksd"), -1); // a value is no switch
  EXPECT_EQ(p.Strings(p.IndexOf("AutoConnect") + 1), "data.ksd");
  EXPECT_EQ(p.Params("Port", "COM1"), "COM3");
  EXPECT_EQ(p.Params("Missing", "COM1"), "COM1");
  EXPECT_EQ(p.Count(), 17); // reading takes nothing out
}

TEST(CmdLine, NumbersFollowTheSettings) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u'.';
  TParamStringParser p(QStringList{"/PacketLength", "x", "/Period=2.5"});
  EXPECT_DOUBLE_EQ(p.Params("PacketLength", 12.5, 1), 12.5); // not a number
  EXPECT_DOUBLE_EQ(p.Params("Absent", 12.5, 1), 12.5);
  EXPECT_DOUBLE_EQ(p.Params("Period", 0.0, 1), 2.5);
  FormatSettings().DecimalSeparator = u',';
  EXPECT_DOUBLE_EQ(p.Params("Period", 7.0, 1), 7.0);
  FormatSettings() = saved;
}

TEST(CmdLine, Extract) {
  TParamStringParser p(QStringList{"/Debug", "/Port=COM3", "/Files", "a", "b", "/Internal", "c.ksd"});
  EXPECT_TRUE(p.Extract("Debug"));
  EXPECT_FALSE(p.Extract("Debug"));
  EXPECT_FALSE(p.Extract(""));
  EXPECT_EQ(p.Extract("Port", 1), "COM3");
  EXPECT_FALSE(p.GetExists("Port"));
  EXPECT_EQ(p.Extract("Port", "COM1", 1), "COM1");
  EXPECT_EQ(p.Extract("Files", -1), "a,b");
  EXPECT_EQ(p.ToStringList(), QStringList({"/Internal", "c.ksd"}));
  EXPECT_EQ(p.Extract(5), "");
  EXPECT_EQ(p.Extract(-1), "");
  EXPECT_EQ(p.Extract(1), "c.ksd");
  EXPECT_EQ(p.Count(), 1);
}

TEST(CmdLine, ExtractFrom) {
  TParamStringParser p(QStringList{"x.ksd", "/Open", "a.ksd", "b c.ksd", "/Open", "d.ksd", "/Record", "r"});
  EXPECT_EQ(p.ExtractFrom("Open", ";", "\""), "\"a.ksd\";\"b c.ksd\";\"d.ksd\"");
  EXPECT_EQ(p.ToStringList(), QStringList({"x.ksd", "/Record", "r"}));
  EXPECT_EQ(p.ExtractFrom("Open", ";", "\""), "");
  EXPECT_EQ(p.Count(), 3);
}

TEST(CmdLine, LoadFromFile) {
  TTempDir dir;
  const QString name = dir.File("options.txt");
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Verbose=No\r\nPort = COM9\r\nTrace = yes\r\nQuiet\r\nEmpty =\r\n\r\n= odd\r\nRecord=C:\\Data\r\n");
  }
  TParamStringParser p(QStringList{"/Port", "COM3", "data.ksd"});
  p.LoadFromFile(name);
  EXPECT_EQ(p.ToStringList(), QStringList({"/Verbose=No", "/Trace", "/Quiet", "/= odd", "/Record=C:\\Data", "/Port",
                                           "COM3", "data.ksd"}));
  EXPECT_TRUE(p.GetExists("Verbose"));
  EXPECT_EQ(p.GetParam("Verbose", 1), "No");
  EXPECT_EQ(p.GetParam("Port", 1), "COM3");       // the command line wins
  EXPECT_EQ(p.GetParam("Record", 1), "C:\\Data"); // its own value only, not the next entries
  EXPECT_EQ(p.GetParam("Record", -1), "C:\\Data");
  EXPECT_TRUE(p.GetExists("trace"));
  EXPECT_FALSE(p.GetExists("Empty"));
}

// Notepad's "Unicode" saves UTF-16 with a byte-order mark; either byte order reads the same.
TEST(CmdLine, LoadFromFileInUTF16) {
  TTempDir dir;
  const QString text = "Port=COM9\r\nSite=Bælt\r\nVerbose\r\n";
  for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
    QStringEncoder encode(encoding, QStringConverter::Flag::WriteBom);
    WriteAll(dir.File("options.txt"), encode(text));
    TParamStringParser p(QStringList{"data.ksd"});
    p.LoadFromFile(dir.File("options.txt"));
    EXPECT_EQ(p.ToStringList(), QStringList({"/Port=COM9", "/Site=Bælt", "/Verbose", "data.ksd"}));
  }
}

// A long options file is read in one pass: each line was looked up through every entry before
// it, so ten thousand lines took minutes under the sanitizers.
TEST(CmdLine, ALongOptionsFileIsReadAtOnce) {
  TTempDir dir;
  const int n = 10000;
  QByteArray text;
  for (int k = 0; k < n; ++k)
    text += "Opt" + QByteArray::number(k) + "=" + QByteArray::number(k) + "\r\n";
  text += "opt7=again\r\nPORT=COM9\r\nP|Opt9=x\r\n"; // given already: in other case, on the command line
  WriteAll(dir.File("options.txt"), text);
  TParamStringParser p(QStringList{"/Port", "COM3"});
  TCpuTimer took;
  p.LoadFromFile(dir.File("options.txt"));
  EXPECT_LT(took.elapsed(), ScaledMs(20000)) << n << " lines took " << took.elapsed() << " ms of CPU";
  EXPECT_EQ(p.Count(), n + 2);
  EXPECT_EQ(p.GetParam("opt7"), "7");
  EXPECT_EQ(p.GetParam("Port"), "COM3");
  EXPECT_EQ(p.Strings(n - 1), "/Opt9999=9999");
}

TEST(CmdLine, ProcessWideParserIsOne) { EXPECT_EQ(&ParamParser(), &ParamParser()); }
