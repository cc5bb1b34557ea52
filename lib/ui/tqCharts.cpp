// The chart's XML goes under the program's element as it is; on the way back it becomes the
// component text form ("Object TChart", "Name = Value" lines, nested series objects, "end"),
// which the chart loads as a whole, so a broken element can never leave half a chart.
#include "tqCharts.h"
#include "SysUtils.h"
#include <QFileInfo>
#include <QStringList>
#include <vector>

namespace {

// Prefix of every message the loaders throw.
const QString SUnableToLoad = QStringLiteral("Unable to load chart: ");

// One entry of the pending list: "Name = Value" when named, else a line as it stands.
struct TEntry {
  bool Named = false;
  QString Name, Text;
};
using TEntries = std::vector<TEntry>;

// Two blanks per depth level. A negative depth gives an empty string.
QString Pad(int Depth) { return QString(std::max(0, Depth) * 2, QLatin1Char(' ')); }

// Strips leading and trailing dots only; dots inside the path stay.
QString TrimDots(const QString &Path) {
  int b = 0, e = int(Path.size());
  while (b < e && Path[b] == QLatin1Char('.'))
    ++b;
  while (e > b && Path[e - 1] == QLatin1Char('.'))
    --e;
  return Path.mid(b, e - b);
}

// The trim keeps an empty prefix from leaving a dot: ("", "Pen") gives "Pen", ("LeftAxis",
// "Title") gives "LeftAxis.Title".
QString JoinPath(const QString &Prefix, const QString &Name) { return TrimDots(Prefix + QLatin1Char('.') + Name); }

// The component's identity is not part of its text form. Only the four names themselves are
// skipped, and not inside collection items: there "Name" is the item's own data (a value
// list's name), which must survive the trip.
bool Skipped(const QString &Name, bool InItem) {
  if (InItem) return false;
  static const QStringList names = {QStringLiteral("NAME"), QStringLiteral("CLASS"), QStringLiteral("PARENT"),
                                    QStringLiteral("OWNER")};
  return names.contains(UpperCase(Name));
}

QString NodeName(pugi::xml_node n) { return QString::fromUtf8(n.name()); }

// Text and comment children don't count; only element children do.
bool HasChildElements(pugi::xml_node n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

// The element's "Value", without trailing tabs, line breaks and blanks.
QString ValueOf(const TXMLDocumentPtr &Doc, pugi::xml_node n) {
  QString v = ReadNodeAttribute(TXMLNode(Doc, n), QStringLiteral("Value"), QString());
  while (!v.isEmpty() && (v.back() == QLatin1Char(' ') || v.back() == QLatin1Char('\t') ||
                          v.back() == QLatin1Char('\r') || v.back() == QLatin1Char('\n')))
    v.chop(1);
  return v;
}

// Empty values add nothing. A name already in the list, matched case-insensitively, has the new
// value appended after a blank, so "Text" given "A" and then "B" becomes one entry, "A B".
void AddProperty(TEntries &List, const QString &Name, const QString &Value) {
  if (Value.isEmpty()) return;
  for (TEntry &e : List)
    if (e.Named && SameText(e.Name, Name)) {
      e.Text = (e.Text + QLatin1Char(' ') + Value).trimmed();
      return;
    }
  List.push_back({true, Name, Value});
}

void FlushList(QStringList &Out, TEntries &List, int Depth) {
  // The guard empties the list even when writing throws, so no entry can be flushed twice.
  struct TClear {
    TEntries &L;
    ~TClear() { L.clear(); }
  } clear{List};
  for (const TEntry &e : List) {
    if (e.Named) {
      QString name = e.Name.trimmed();
      // Trimmed again because removing the dots can expose blanks.
      name = TrimDots(name).trimmed();
      Out << Pad(Depth) + name + QStringLiteral(" = ") + e.Text;
    } else {
      Out << Pad(Depth) + e.Text;
    }
  }
}

// Each attribute, except the skipped identity names, becomes a named entry under Prefix. A "Value"
// attribute is named after the element itself instead of "Value".
void WriteAttributes(pugi::xml_node Element, TEntries &List, const QString &Prefix, bool InItem) {
  for (pugi::xml_attribute a = Element.first_attribute(); a; a = a.next_attribute()) {
    const QString name = QString::fromUtf8(a.name());
    if (Skipped(name, InItem)) continue;
    const bool isValue = SameText(name, QStringLiteral("Value"));
    List.push_back({true, JoinPath(Prefix, isValue ? NodeName(Element) : name), QString::fromUtf8(a.value())});
  }
}

// Turns nested elements into dotted property paths. An element with a Value becomes "Path =
// Value". One without recurses with its path as the new prefix. A run of item siblings becomes a
// "< item ... end >" collection, and a Strings element becomes a parenthesised list. Each child is
// guarded, so a failing element is dropped and its siblings are still written.
void WriteProperties(const TXMLDocumentPtr &Doc, pugi::xml_node Element, TEntries &List, const QString &Prefix,
                     int Depth, bool InItem) {
  WriteAttributes(Element, List, Prefix, InItem);
  pugi::xml_node c = Element.first_child();
  while (c) {
    // Taken before the body so that an item run can move it past every item it consumed.
    pugi::xml_node next = c.next_sibling();
    try {
      if (c.type() != pugi::node_element) {
        c = next;
        continue;
      }
      const QString name = NodeName(c);
      const QString path = JoinPath(Prefix, name);
      if (SameText(name, QStringLiteral("item"))) {
        // Opens the collection as "Prefix = <". Each item is written into its own list with InItem
        // set, so the item's Name is kept.
        List.push_back({true, Prefix, QStringLiteral("<")});
        pugi::xml_node item = c;
        for (; item && item.type() == pugi::node_element && SameText(NodeName(item), QStringLiteral("item"));
             item = item.next_sibling()) {
          TEntries lines;
          try {
            // A failing item keeps whatever lines it wrote, and its item/end pair is still
            // emitted.
            WriteProperties(Doc, item, lines, QString(), Depth + 1, true);
          } catch (const Exception &) {
          }
          List.push_back({false, QString(), Pad(Depth) + QStringLiteral("item")});
          List.insert(List.end(), lines.begin(), lines.end());
          List.push_back({false, QString(), Pad(Depth) + QStringLiteral("end")});
        }
        List.push_back({false, QString(), QStringLiteral(">")});
        // Resumes after the last item of the run, so the items are not visited again one by one.
        next = item;
      } else if (Skipped(name, InItem)) {
      } else if (SameText(name, QStringLiteral("Strings"))) {
        std::vector<pugi::xml_node> kids;
        for (pugi::xml_node s = c.first_child(); s; s = s.next_sibling())
          if (s.type() == pugi::node_element) kids.push_back(s);
        for (size_t i = 0; i < kids.size(); ++i) {
          if (!SameText(NodeName(kids[i]), QStringLiteral("String"))) continue;
          // Three String children A, B and C give "Path = (A +", then "B +" and "C)" on lines
          // indented 2*Depth+4.
          const QString text = ReadNodeAttribute(TXMLNode(Doc, kids[i]), QStringLiteral("Value"), QString()) +
                               (i + 1 == kids.size() ? QStringLiteral(")") : QStringLiteral(" +"));
          if (i == 0)
            List.push_back({true, path, QLatin1Char('(') + text});
          else
            List.push_back({false, QString(), QString(2 * Depth + 4, QLatin1Char(' ')) + text});
        }
      } else {
        // An empty Value means the element holds nested properties instead.
        const QString v = ValueOf(Doc, c);
        if (!v.isEmpty())
          AddProperty(List, path, v);
        else
          WriteProperties(Doc, c, List, path, Depth + 1, InItem);
      }
    } catch (const Exception &) {
    }
    c = next;
  }
}

// Writes "Object Class" followed by its body one level deeper. Properties the class knows go to
// pending, pkObject ones as dotted paths, and series elements as nested Object blocks. Pending is
// flushed before each nested series, so earlier properties stay above it. The TEnd destructor
// flushes what is left and writes "end" even if an exception escapes, so the block is always
// closed.
void WriteObject(const TXMLDocumentPtr &Doc, pugi::xml_node Node, const TChartClassInfo &Class, int Depth,
                 QStringList &Out) {
  Out << Pad(Depth) + QStringLiteral("Object ") + Class.Name;
  ++Depth;
  TEntries pending;
  struct TEnd {
    QStringList &Out;
    TEntries &Pending;
    int Depth;
    ~TEnd() {
      FlushList(Out, Pending, Depth);
      Out << Pad(Depth - 1) + QStringLiteral("end");
    }
  } end{Out, pending, Depth};
  WriteAttributes(Node, pending, QString(), false);
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    try {
      const QString name = NodeName(c);
      TChartPropertyKind kind;
      if (FindChartProperty(Class.Name, name, kind)) {
        if (kind == pkObject) {
          // An object property with no child elements writes nothing.
          if (HasChildElements(c)) WriteProperties(Doc, c, pending, name, Depth + 1, false);
        } else {
          AddProperty(pending, name, ValueOf(Doc, c));
        }
      } else if (const TChartClassInfo *info = FindChartClass(name); info && info->IsSeries && HasChildElements(c)) {
        FlushList(Out, pending, Depth);
        WriteObject(Doc, c, *info, Depth, Out);
      }
    } catch (const Exception &) {
    }
  }
}

// First child element whose name matches case-insensitively. Returns a null node, which tests
// false, when there is none.
pugi::xml_node ChildElement(pugi::xml_node n, const QString &Name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameText(NodeName(c), Name)) return c;
  return {};
}

// The series elements' custom axes, by index among the chart's custom axes. A series that is
// not on a custom axis keeps the standard axis it was loaded with.
void AttachCustomAxes(TChart *Chart, const TXMLDocumentPtr &Doc, pugi::xml_node Node) {
  // Pairs the i-th series element of the document with Chart->Series(i), counting only elements
  // whose class is a series, and stops when the chart runs out of series.
  const int c = Chart->CustomAxisCount();
  int i = 0;
  for (pugi::xml_node n = Node.first_child(); n && i < Chart->SeriesCount(); n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const TChartClassInfo *info = FindChartClass(NodeName(n));
    if (!info || !info->IsSeries) continue;
    TChartSeries *s = Chart->Series(i++);
    auto read = [&](const char *key) {
      pugi::xml_node k = ChildElement(n, QString::fromLatin1(key));
      // -32768 stands for a missing element or attribute. It is never a valid index, so such a
      // series falls to the else branch.
      return k ? ReadNodeAttributeInteger(TXMLNode(Doc, k), QStringLiteral("Value"), -32768) : -32768;
    };
    const int v = read("CustomVertAxis"), h = read("CustomHorizAxis");
    // An index counts only when it lies within the custom axes and the axis has the right
    // orientation. Otherwise a series still on a custom vertical axis has it set to nullptr.
    if (v >= 0 && v < c && !Chart->CustomAxis(v)->Horizontal())
      s->SetCustomVertAxis(Chart->CustomAxis(v));
    else if (s->VertAxis() == aCustomVertAxis)
      s->SetCustomVertAxis(nullptr);
    if (h >= 0 && h < c && Chart->CustomAxis(h)->Horizontal())
      s->SetCustomHorizAxis(Chart->CustomAxis(h));
    else if (s->HorizAxis() == aCustomHorizAxis)
      s->SetCustomHorizAxis(nullptr);
  }
}

} // namespace

// Parses the chart's own XML into a scratch document and copies the root's children under Node.
// The root's name is stored as Class only when it is not TChart, and LoadChartFromNode reads it
// back, defaulting to the element's name.
bool SaveChartToXML(TChart *Chart, const TXMLNode &Node) {
  pugi::xml_node target = Node.PugiNode();
  if (!Chart || !target || target.type() != pugi::node_element) return false;
  TXMLDocumentPtr doc = CreateXMLDocument(QString(), QStringLiteral("UTF-8"));
  doc->LoadXML(Chart->SaveToXMLText(false));
  pugi::xml_node root = doc->Pugi().document_element();
  const QString rootName = NodeName(root);
  auto writeClass = [&] {
    if (!SameText(rootName, QStringLiteral("TChart"))) WriteNodeAttribute(Node, QStringLiteral("Class"), rootName);
  };
  try {
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
      if (!target.append_copy(c)) throw Exception(QStringLiteral("Unable to copy the chart's XML"));
  } catch (...) {
    // Class is written on the failure path too, so a partial copy still names its class before the
    // error propagates.
    writeClass();
    throw;
  }
  writeClass();
  return true;
}

bool LoadChartFromXML(TChart *Chart, const QString &Source) {
  if (Source.isEmpty()) return false;
  auto doc = std::make_shared<TXMLDocument>();
  try {
    const QFileInfo file(Source);
    // Text that starts with "<" is always parsed as XML. Anything else is loaded as a file only
    // when such a file exists, and is otherwise parsed as XML.
    if (!Source.trimmed().startsWith(QLatin1Char('<')) && file.isFile())
      doc->Load(Source);
    else
      doc->LoadXML(Source);
  } catch (const EXMLError &) {
    throw Exception(SUnableToLoad + QStringLiteral("Invalid Format"));
  }
  return LoadChartFromNode(Chart, doc->DocumentElement());
}

bool LoadChartFromNode(TChart *Chart, const TXMLNode &Node) {
  if (!Chart || Node.IsNil() || !Node.IsElement()) return false;
  // The Class attribute wins over the element's name. A name without the leading T is retried with
  // it, so "Chart" finds TChart.
  const QString className = ReadNodeText(Node, QStringLiteral("Class"), Node.NodeName());
  const TChartClassInfo *info = FindChartClass(className);
  if (!info) info = FindChartClass(QLatin1Char('T') + className);
  if (!info || !info->IsChart) return false;
  try {
    QStringList lines;
    WriteObject(Node.OwnerDocument(), Node.PugiNode(), *info, 0, lines);
    // The text form is given CR LF line ends, including a final one.
    Chart->LoadFromText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // Runs after loading, because the series and custom axes it links must already exist.
    AttachCustomAxes(Chart, Node.OwnerDocument(), Node.PugiNode());
  } catch (const EChartFileError &) {
    throw Exception(SUnableToLoad + QStringLiteral("Invalid Format"));
  } catch (const Exception &e) {
    throw Exception(SUnableToLoad + e.Message());
  } catch (const std::exception &e) {
    throw Exception(SUnableToLoad + QString::fromLocal8Bit(e.what()));
  }
  return true;
}

TChartValueList *FindValueList(TChartSeries *Series, const QString &Name) {
  if (!Series) return nullptr;
  for (int i = 0; i < Series->ValueListCount(); ++i)
    if (SameText(Series->ValueList(i).Name(), Name)) return &Series->ValueList(i);
  return nullptr;
}

// Returns the list matched case-insensitively by name, or adds a new one. A null series gives
// nullptr.
TChartValueList *GetValueList(TChartSeries *Series, const QString &Name) {
  if (TChartValueList *l = FindValueList(Series, Name)) return l;
  return Series ? Series->AddValueList(Name) : nullptr;
}
