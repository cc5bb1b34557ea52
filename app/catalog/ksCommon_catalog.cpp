// The instrument catalog: the merge of the catalog files, series and inheritance, the name
// lists, and the lookups of instruments, formats and parameters.
#include "Dialogs.h"
#include "ksCommon.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cstring>
#include <unordered_map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

// Name for which GetInstrumentXML returns empty text instead of throwing when no such instrument
// or series is in the catalog.
const QString kGenericInstrument = u"Generic Instrument"_s;

// "CTD" -> "CTD Series"; a name already ending in "series" (any case) stays as it is.
QString CompleteSeriesName(const QString &Name) {
  // The check compares the last six characters with SameText, so "ctd SERIES" is kept as it is,
  // and so is "Myseries", since no space is needed before the word.
  if (Name.size() >= 6 && SameText(Name.right(6), u"Series"_s)) return Name;
  return Name + u" Series"_s;
}

// The member list that a line of a group or series list owns, made on first use.
TStringList *MemberList(TStringList &List, const QString &Name, bool Sorted = false) {
  // IndexOf uses the list's own search. A new line gets an empty member list, which is sorted with
  // duplicates ignored when Sorted is set, as GetInstruments asks for its goList groups.
  int i = List.IndexOf(Name);
  if (i < 0) {
    auto *members = new TStringList(false);
    if (Sorted) {
      members->SetSorted(true);
      members->SetDuplicates(dupIgnore);
    }
    i = List.AddObject(Name, members);
  }
  // A line that exists but carries no TStringList object gives nullptr, which TOnceLists::Add
  // ignores.
  return dynamic_cast<TStringList *>(List.Objects(i));
}

// Adds names to lists once each, in the order they come, with the lists' own comparison (ASCII
// case folding unless case-sensitive): one lookup per name instead of a search through an unsorted
// list, so a catalog of tens of thousands of ungrouped instruments is read in linear time.
class TOnceLists {
public:
  void Add(TStringList *List, const QString &Name) {
    if (!List) return;
    // On the first Add to a list, the lines already in it are keyed too, so a name present before
    // this object saw the list is skipped; e.g. a list holding "CTD" ignores Add("ctd") when it
    // compares without case. Lines added to the list by other means afterwards are not seen.
    const auto [at, fresh] = FSeen.try_emplace(List);
    QSet<QString> &seen = at->second;
    if (fresh)
      for (int i = 0; i < List->Count(); ++i) seen.insert(List->CompareKey(List->Strings(i)));
    const QString key = List->CompareKey(Name);
    if (seen.contains(key)) return;
    seen.insert(key);
    List->Add(Name);
  }

private:
  // One key set per list pointer, kept for the life of this object. ReadXMLFiles and
  // GetParameterNames each use a local one, so nothing carries over between calls.
  std::unordered_map<TStringList *, QSet<QString>> FSeen;
};

// Sorted with duplicates ignored, so adding a name a second time leaves one line. Groups and
// series pass true, the flat instrument list false.
std::unique_ptr<TStringList> NewNameList(bool OwnsMembers) {
  auto list = std::make_unique<TStringList>(OwnsMembers);
  list->SetSorted(true);
  list->SetDuplicates(dupIgnore);
  return list;
}

// Replaces Node by a copy of the element that the series or parent and then Node merge into.
TXMLNode ReplaceByMerged(const TXMLNode &Base, const TXMLNode &Node) {
  // Base comes first in the merge and Node second; the result is matched on "Name" and named after
  // Node's element.
  const TXMLDocumentPtr merged = CreateMergedDocument({Base, Node}, u"Name"_s, Node.NodeName());
  pugi::xml_node parent = Node.PugiNode().parent();
  // The copy is inserted before Node and Node is then removed, so the element keeps its place
  // among its siblings. Any other handle to the old Node then refers to a removed element, which
  // is why callers store the returned node.
  const pugi::xml_node copy = parent.insert_copy_before(merged->DocumentElement().PugiNode(), Node.PugiNode());
  parent.remove_child(Node.PugiNode());
  // The copy belongs to Node's document, not to the temporary merged one.
  return TXMLNode(Node.OwnerDocument(), copy);
}

TXMLNode NamedChild(const TXMLNode &Root, const QString &Element, const QString &Name) {
  if (Root.IsNil()) return {};
  // The name is bound as an XPath variable, so quotes in it need no escaping. Only a direct child
  // whose Name matches exactly is found, the first in document order.
  return SelectNode(Root, u"./"_s + Element + u"[@Name=$name]"_s, {{u"name"_s, Name}});
}

// Inheritance, parents first: each instrument is resolved once, after its parents, which then
// carry their own parents already, so a chain costs one merge per link. A parent still being
// resolved is part of a loop and is passed by; one named twice is merged once.
void ResolveInheritance(const TXMLNode &Root) {
  // Waiting until reached, Resolving while on the stack, and Resolved once all of its Inherit
  // elements are handled.
  enum TState { Waiting, Resolving, Resolved };
  struct TEntry {
    TXMLNode Node;
    TState State = Waiting;
  };
  std::vector<TEntry> all;
  QHash<QString, int> byName; // the first instrument of a name, as a lookup by name finds it
  for (pugi::xml_node n = Root.PugiNode().child("Instrument"); n; n = n.next_sibling("Instrument")) {
    byName.insert(QString::fromUtf8(n.attribute("Name").value()), int(all.size()));
    all.push_back({TXMLNode(Root.OwnerDocument(), n)});
  }
  // Only an Inherit element holding plain text counts. Its trimmed text is looked up by name, and
  // an unknown name gives -1.
  auto parentOf = [&](const pugi::xml_node &Inherit) {
    return IsLeafNode(TXMLNode(Root.OwnerDocument(), Inherit))
               ? byName.value(QString::fromUtf8(Inherit.text().get()).trimmed(), -1)
               : -1;
  };
  // A depth-first walk is started from each instrument in turn; instruments already resolved by an
  // earlier walk are popped at once.
  for (int start = 0; start < int(all.size()); ++start) {
    std::vector<int> stack{start};
    while (!stack.empty()) {
      TEntry &e = all[size_t(stack.back())];
      if (e.State == Resolved) {
        stack.pop_back();
        continue;
      }
      // Marking the entry before descending stops loops. With A inheriting B and B inheriting A,
      // the walk from A pushes B; B finds A Resolving rather than Waiting and resolves without it;
      // A then merges the resolved B.
      e.State = Resolving;
      int next = -1;
      // Only the first waiting parent is pushed. When it is done, this entry is visited again and
      // the next waiting parent is found, so every reachable parent is resolved before any merge
      // here.
      for (pugi::xml_node i = e.Node.PugiNode().child("Inherit"); i && next < 0; i = i.next_sibling("Inherit"))
        if (const int p = parentOf(i); p >= 0 && all[size_t(p)].State == Waiting) next = p;
      if (next >= 0) {
        stack.push_back(next);
        continue;
      }
      std::set<QString> merged;
      // The first remaining Inherit is selected anew on each pass, since the merge replaces
      // e.Node. The loop ends once every Inherit of the instrument has been removed, whether it
      // was merged or not.
      while (const TXMLNode inherit = SelectNode(e.Node, u"./Inherit"_s)) {
        const int p = parentOf(inherit.PugiNode());
        const QString parent = inherit.Text().trimmed();
        // Removed before the merge, so the Inherit element is not copied into the merged result
        // and the next pass moves on.
        RemoveNode(inherit);
        // Skipped cases: a name not found, a parent still Resolving inside a loop, and a parent
        // already merged under the same name in any case.
        if (p < 0 || all[size_t(p)].State != Resolved || !merged.insert(UpperCase(parent)).second) continue;
        // The entry takes the merged copy, so an instrument resolved later that inherits from this
        // one merges the updated element.
        e.Node = ReplaceByMerged(all[size_t(p)].Node, e.Node);
      }
      e.State = Resolved;
      stack.pop_back();
    }
  }
}

// mkpath runs on each call; if the folder cannot be made, the debug files are not written.
bool DebugFolderReady() { return DebugMode && !DebugFolder.isEmpty() && QDir().mkpath(DebugFolder); }

QString VersionText() {
  QStringList parts = QCoreApplication::applicationVersion().split(u'.', Qt::SkipEmptyParts);
  while (parts.size() < 3)
    parts << u"0"_s;
  return parts.mid(0, 3).join(u'.') + u".1270"_s;
}

} // namespace

void TCatalog::ReadXMLFiles(TObject *) {
  // The new writer holds the new document. The node tables hold raw nodes of the old one, so they
  // are cleared below before any lookup.
  FXML = std::make_unique<TXMLWriter>();
  const TXMLNode root = FXML->CreateRoot(u"Kestrane"_s);
  // The executable's file name, or empty text when no QCoreApplication exists.
  WriteNodeAttribute(root, u"Application"_s,
                     QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                  : QString());
  WriteNodeAttribute(root, u"Version"_s, VersionText());
  WriteNodeAttribute(root, u"SVN"_s, u"1270;Modified;2017/06/14 00:04:52"_s);
  // A refresh starts the lists and caches afresh, so no removed definition lingers.
  FInstrumentGroups = NewNameList(true);
  FInstrumentSeries = NewNameList(true);
  FInstruments = NewNameList(false);
  // These caches are rebuilt on the next call of GetFormats, GetParameterNames, GetParameterNode
  // or GetParameterColor.
  for (auto &f : FFormats)
    f.reset();
  FParameters.reset();
  FParameterAlias.reset();
  FParameterColors.reset();
  // These stay empty when the matching file is not read.
  FInstruments_XML.clear();
  FFormats_XML.clear();
  FInstrumentNodes.clear();
  FSeriesNodes.clear();

  // The files: "Internal*.xml" only with the switch; each mask in name order.
  QStringList masks;
  if (InternalMode) masks << u"Internal*.xml"_s;
  masks << u"Kestrane*.xml"_s;
  // Only regular files are read (a pipe would block the start, a device never end); anything
  // else of a catalog's name is reported, as is a missing instruments' file.
  QStringList found;
  bool instruments = false;
  // Folders and system entries are listed too, so an entry with a catalog's name that is not a
  // regular file is reported rather than passed by. Each mask's entries come in case-insensitive
  // name order.
  for (const QString &mask : masks)
    for (const QFileInfo &fi : QDir(FXMLPath).entryInfoList(
             {mask}, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
      const bool isInstruments = SameText(fi.fileName(), u"Kestrane_Instruments.xml"_s);
      // Set by any entry of that name, even one that is not a regular file, so in that case only
      // the message below with its added line appears, not the "not found" one.
      instruments = instruments || isInstruments;
      if (fi.isFile()) {
        found << fi.absoluteFilePath();
        continue;
      }
      MessageDlg(u"Catalog file \"%1\" is not read: it is %2.%3"_s.arg(
                     QDir::toNativeSeparators(fi.absoluteFilePath()),
                     fi.isDir() ? u"a folder"_s : u"not a regular file"_s,
                     isInstruments ? u"\nNo instruments are listed."_s : QString()),
                 mtError, Btn(mbOK));
    }
  if (!instruments)
    MessageDlg(u"Catalog file \"%1\" not found.\nNo instruments are listed."_s.arg(
                   QDir::toNativeSeparators(FXMLPath + u"Kestrane_Instruments.xml"_s)),
               mtError, Btn(mbOK));

  // Order: a name met twice keeps the newer file; "Internal" and "Develop" files go last.
  TStringList ordered, last; // name=full name
  for (const QString &file : found) {
    const QFileInfo fi(file);
    const QString name = fi.fileName();
    // The list that already holds the name, if either does.
    TStringList *holder = ordered.IndexOfName(name) >= 0 ? &ordered : last.IndexOfName(name) >= 0 ? &last : nullptr;
    if (holder) {
      const int i = holder->IndexOfName(name);
      const QFileInfo earlier(holder->ValueFromIndex(i));
      // The later modification time wins; on equal times the file found first stays. The warning
      // then names the folder of the file that was kept.
      if (earlier.lastModified() < fi.lastModified()) holder->SetStrings(i, name + u'=' + file);
      const QString kept = QFileInfo(holder->ValueFromIndex(i)).absolutePath();
      MessageDlg(u"Duplicate codes file found: %1\n\nVersion in \"%2\" has been used"_s.arg(name, kept), mtWarning,
                 Btn(mbOK));
    } else if (UpperCase(name).contains(u"INTERNAL"_s) || UpperCase(name).contains(u"DEVELOP"_s)) {
      last.Add(name + u'=' + file);
    } else {
      ordered.Add(name + u'=' + file);
    }
  }
  ordered.AddStrings(last);

  // Merge: every top-level child of each file, in order. A file that cannot be read is
  // reported by name and the others still load.
  for (int i = 0; i < ordered.Count(); ++i) {
    const QString name = ordered.Names(i), file = ordered.ValueFromIndex(i);
    // The paths of the two known files are recorded here.
    if (SameText(name, u"Kestrane_Instruments.xml"_s)) FInstruments_XML = file;
    if (SameText(name, u"Kestrane_Formats.xml"_s)) FFormats_XML = file;
    // A failed merge is reported with the writer's error text when there is one, and later files
    // still merge.
    if (!FXML->MergeFromFile(file, QString(), QString()))
      MessageDlg(u"Invalid XML File: "_s + name + (FXML->LastError().isEmpty() ? QString() : u'\n' + FXML->LastError()),
                 mtError, Btn(mbOK));
  }

  // NMEA sentence definitions, after the built-in ones.
  TNMEAStrings *table = DefaultNMEAStrings();
  for (const TXMLNode &n : SelectNodes(root, u"./NMEAString[@Leader]"_s)) {
    const QString leader = ReadNodeText(n, u"Leader"_s, QString());
    if (leader.isEmpty()) continue;
    // The sentence is loaded only when the line that AddObject returns holds a TNMEAString object.
    const int i = table->AddObject(leader, nullptr);
    if (auto *sentence = dynamic_cast<TNMEAString *>(table->Objects(i))) sentence->LoadFromXML(n);
  }
  if (DebugFolderReady()) SaveXMLText(table->XML(), DebugFolder + u"NMEA.xml"_s);

  // The search covers the whole document, so a group named in any Groups list, including an
  // instrument's own, gets a line even if it ends up with no members.
  for (const TXMLNode &g : SelectNodes(root, u"//Groups/Group"_s)) {
    const QString group = g.Text().trimmed();
    if (!group.isEmpty()) MemberList(*FInstrumentGroups, group);
  }

  // each series by its name, the first of a name as a search of the catalog would find it
  QHash<QString, TXMLNode> seriesNodes;
  for (const TXMLNode &s : SelectNodes(root, u"./Series[@Name]"_s)) {
    const QString name = ReadNodeText(s, u"Name"_s, QString());
    if (name.isEmpty()) continue;
    const QString series = CompleteSeriesName(name);
    // The completed name is written back, so it matches the Series attribute completed below on
    // each instrument: Name="CTD" and Series="CTD" both become "CTD Series".
    WriteNodeAttribute(s, u"Name"_s, series);
    MemberList(*FInstrumentSeries, series);
    // QHash::insert would replace an existing entry, so this check keeps the first element of a
    // name.
    if (!seriesNodes.contains(series)) seriesNodes.insert(series, s);
  }

  TOnceLists once;
  // Taken by value so it can be swapped for the merged copy.
  for (TXMLNode n : SelectNodes(root, u"./Instrument"_s)) {
    const QString name = ReadNodeText(n, u"Name"_s, QString());
    if (name.isEmpty()) continue; // nothing could list or find it
    QString series = ReadNodeText(n, u"Series"_s, QString());
    if (!series.isEmpty()) {
      series = CompleteSeriesName(series);
      WriteNodeAttribute(n, u"Series"_s, series);
      // The series is merged in before inheritance. The groups below are read from the merged
      // node, so an instrument without its own Groups takes those of its series.
      if (const TXMLNode s = seriesNodes.value(series)) n = ReplaceByMerged(s, n);
    }
    once.Add(FInstruments.get(), name);
    bool grouped = false;
    // A name containing '|' is never grouped and goes to "Other".
    if (!name.contains(u'|'))
      for (TXMLNode g = SelectNode(n, u"./Groups/Group"_s); g; g = g.NextSibling()) {
        const QString group = g.IsElement() ? g.Text().trimmed() : QString();
        if (group.isEmpty()) continue;
        once.Add(MemberList(*FInstrumentGroups, group), name);
        grouped = true;
      }
    if (!grouped) once.Add(MemberList(*FInstrumentGroups, u"Other"_s), name);
    // The series line is made on demand, so an instrument that names a series with no Series
    // element still lists it.
    if (!series.isEmpty()) once.Add(MemberList(*FInstrumentSeries, series), name);
  }

  ResolveInheritance(root);
  // After the merges, which replace the nodes they merge into.
  for (pugi::xml_node n = root.PugiNode().first_child(); n; n = n.next_sibling()) {
    const bool instrument = std::strcmp(n.name(), "Instrument") == 0;
    if (!instrument && std::strcmp(n.name(), "Series") != 0) continue;
    const pugi::xml_attribute name = n.attribute("Name");
    if (!name) continue;
    auto &table = instrument ? FInstrumentNodes : FSeriesNodes;
    const QString key = QString::fromUtf8(name.value());
    if (!table.contains(key)) table.insert(key, n); // the first of a name, as a search finds it
  }

  if (DebugFolderReady()) {
    // The Instruments element is added to a copy of the document, so the debug lists never enter
    // the catalog itself.
    auto copy = std::make_shared<TXMLDocument>();
    copy->Pugi().reset(FXML->Document()->Pugi());
    const TXMLNode r = copy->DocumentElement();
    const TXMLNode instruments = InsertChildElement(r, u"Instruments"_s);
    AddChildList(instruments, u"List"_s, FInstruments.get(), u"Item"_s);
    for (const auto &[title, list, item] : {std::tuple{u"Groups"_s, FInstrumentGroups.get(), u"Group"_s},
                                            std::tuple{u"Series"_s, FInstrumentSeries.get(), u"Series"_s}}) {
      const TXMLNode parent = InsertChildElement(instruments, title);
      for (int i = 0; i < list->Count(); ++i) {
        const TXMLNode e = InsertChildElement(parent, item);
        WriteNodeAttribute(e, u"Name"_s, list->Strings(i));
        if (const auto *members = dynamic_cast<const TStrings *>(list->Objects(i)))
          for (int j = 0; j < members->Count(); ++j)
            AddChildElement(e, u"Item"_s, members->Strings(j));
      }
    }
    SaveXMLDocument(copy, DebugFolder + u"Kestrane.xml"_s);
  }
}

TStrings *TCatalog::GetInstruments(const QString &sSeries, const QString &sGroup, TksInstrumentTypes Types,
                                   TStrings *Strings, TListGroupOption bGroups) const {
  // With no target list, nothing is built and nullptr is returned.
  if (!Strings) return nullptr;
  // Sorted with duplicates ignored, so the result is in name order and a name reached through two
  // groups appears once.
  TStringList w;
  w.SetSorted(true);
  w.SetDuplicates(dupIgnore);
  const TXMLNode root = FXML ? FXML->Root() : TXMLNode();
  // Gives nullptr when the list is missing, the name is absent, or its line carries no member
  // list.
  auto members = [](const TStringList *List, const QString &Name) -> const TStringList * {
    const int i = List ? List->IndexOf(Name) : -1;
    return i < 0 ? nullptr : dynamic_cast<const TStringList *>(List->Objects(i));
  };

  // Applies Types and sSeries to one element and adds its name to w in the form that bGroups asks
  // for. Other elements and nameless ones are passed by.
  auto filter = [&](const TXMLNode &Node, const QString &Group) {
    if (Node.IsNil()) return;
    const QString name = ReadNodeText(Node, u"Name"_s, QString());
    if (name.isEmpty()) return;
    const QString kind = Node.NodeName();
    if (SameText(kind, u"Series"_s)) {
      if (!Types.Contains(ksSeries)) return;
    } else if (SameText(kind, u"Instrument"_s)) {
      // An instrument passes only when at least one of the four instrument kinds is asked for; a
      // series passes only with ksSeries.
      if (!Types.Contains(ksAllInstruments) && !Types.Contains(ksConfigurable) && !Types.Contains(ksDownloadable) &&
          !Types.Contains(ksSyncable))
        return;
    } else {
      return;
    }
    // sSeries is compared without case with the element's Series attribute, which ReadXMLFiles
    // completed. It must therefore be given in its completed form, e.g. "CTD Series", not "CTD".
    if (!sSeries.isEmpty() && !SameText(ReadNodeText(Node, u"Series"_s, QString()), sSeries)) return;
    if (Types.Contains(ksConfigurable) && SelectNode(Node, u"./Config"_s).IsNil()) return;
    const TXMLNode download = SelectNode(Node, u"./Download/Download"_s);
    if (Types.Contains(ksDownloadable) && download.IsNil()) return;
    // ksSyncable needs a Sync attribute with text on the Download/Download element.
    if (Types.Contains(ksSyncable) && ReadNodeText(download, u"Sync"_s, QString()).isEmpty()) return;
    // With goPrefix, group "CTD" and instrument "Probe A" give "CTD\Probe A". With goList, the
    // name goes into a member list owned by the group's line in w.
    if (Group.isEmpty() || bGroups == goNone)
      w.Add(name);
    else if (bGroups == goPrefix)
      w.Add(Group + u'\\' + name);
    else
      MemberList(w, Group, true)->Add(name);
  };

  try {
    const bool narrowed = Types.Contains(ksConfigurable) || Types.Contains(ksDownloadable) || Types.Contains(ksSeries);
    // Fast path from the lists built by ReadXMLFiles. With no narrowing kind, no grouping, and not
    // both a group and a series given, it copies the flat list, the group's members, or else the
    // series' members; e.g. sGroup "Other" with no series copies that group's members.
    if (!narrowed && bGroups == goNone && (sGroup.isEmpty() || sSeries.isEmpty())) {
      const TStringList *list = nullptr;
      if (sSeries.isEmpty() && sGroup.isEmpty())
        list = FInstruments.get();
      else if (members(FInstrumentGroups.get(), sGroup))
        list = members(FInstrumentGroups.get(), sGroup);
      else if (!sSeries.isEmpty())
        list = members(FInstrumentSeries.get(), sSeries);
      if (list) w.AddStrings(*list);
    }

    QString current = sGroup;
    // With grouping asked, each group (all of them, or only sGroup if it exists) has its members
    // looked up by name among the recorded instrument nodes and filtered.
    if (bGroups != goNone && root && FInstrumentGroups) {
      QStringList groups;
      if (sGroup.isEmpty())
        groups = FInstrumentGroups->ToStringList();
      else if (members(FInstrumentGroups.get(), sGroup))
        groups << sGroup;
      for (const QString &group : groups) {
        // current keeps the last group handled, and the fallback scan below uses it.
        current = group;
        if (const TStringList *list = members(FInstrumentGroups.get(), group))
          for (int i = 0; i < list->Count(); ++i)
            filter(NamedNode(FInstrumentNodes, list->Strings(i)), group);
      }
    }

    // When nothing has been found so far, every top-level Instrument and Series element is
    // filtered instead.
    if (w.Count() == 0 && root)
      for (TXMLNode n = SelectNode(root, u"./*[self::Instrument or self::Series]"_s); n; n = n.NextSibling())
        if (n.IsElement()) filter(n, current);

    Strings->Assign(w);
  } catch (...) {
    // The member lists made for goList belong to the caller only once assigned.
    for (int i = 0; i < w.Count(); ++i)
      delete w.Objects(i);
    throw;
  }
  return Strings;
}

// Names every line of List whose member list contains Value, joined with ';'. An instrument in
// "CTD" and "Other" gives "CTD;Other"; one in no group gives empty text.
QString TCatalog::FindInstrument(const TStrings *List, const QString &Value) {
  if (!List) return QString();
  QStringList groups;
  for (int i = 0; i < List->Count(); ++i)
    if (const auto *members = dynamic_cast<const TStrings *>(List->Objects(i)); members && members->IndexOf(Value) >= 0)
      groups << List->Strings(i);
  return TrimChars(groups.join(u';'), u";"_s);
}

TXMLNode TCatalog::GetInstrumentNode(const QString &sName) const {
  const TXMLNode root = FXML ? FXML->Root() : TXMLNode();
  if (root.IsNil()) return {};
  // Instruments are tried before series. The tables match Name exactly, case included, and hold
  // only what the last ReadXMLFiles recorded.
  if (const TXMLNode n = NamedNode(FInstrumentNodes, sName)) return n;
  return NamedNode(FSeriesNodes, sName);
}

TXMLNode TCatalog::NamedNode(const QHash<QString, pugi::xml_node> &Table, const QString &Name) const {
  const auto it = Table.constFind(Name);
  // Empty when there is no document or no entry; otherwise the raw node is wrapped with the
  // current document.
  if (!FXML || it == Table.cend()) return {};
  return TXMLNode(FXML->Root().OwnerDocument(), it.value());
}

QString TCatalog::GetInstrumentXML(const QString &sName) const {
  if (!FXML || FXML->Root().IsNil()) return QString();
  if (const TXMLNode n = GetInstrumentNode(sName)) return n.Xml();
  // Only the generic instrument may be absent without an exception.
  if (SameText(sName, kGenericInstrument)) return QString();
  throw Exception(u"Instrument not found: \"%1\""_s.arg(sName));
}

TStrings *TCatalog::GetFormats(TksFormatType Index) {
  // One cached list per format type, made on first use.
  auto &list = FFormats[size_t(Index)];
  if (!list) list = NewNameList(false);
  const TXMLNode root = FXML ? FXML->Root() : TXMLNode();
  // Filled only while empty, so a type with no formats is scanned again on each call. The walk
  // starts at the first Format and passes over siblings with other names.
  if (list->Count() == 0 && root)
    for (TXMLNode n = SelectNode(root, u"./Format"_s); n; n = n.NextSibling()) {
      if (!n.IsElement() || !SameText(n.NodeName(), u"Format"_s)) continue;
      const QString name = ReadNodeText(n, u"Name"_s, QString());
      if (name.isEmpty()) continue;
      // ftAll takes every named format. Other types compare the Type attribute without case with
      // the name at Index in FormatTypeNames, so e.g. "fixed" matches "Fixed".
      if (Index == ftAll || SameText(ReadNodeText(n, u"Type"_s, QString()), FormatTypeNames[Index])) list->Add(name);
    }
  return list.get();
}

TXMLNode TCatalog::GetFormatNode(const QString &sName) const {
  // The first Format child of the root whose Name matches exactly; nil when no catalog is loaded.
  return NamedChild(FXML ? FXML->Root() : TXMLNode(), u"Format"_s, sName);
}

QString TCatalog::GetFormatXML(const QString &sName) const {
  const TXMLNode n = GetFormatNode(sName);
  return n ? n.Xml() : QString();
}

QString TCatalog::GetFormatType(const QString &sName) const {
  return ReadNodeText(GetFormatNode(sName), u"Type"_s, QString());
}

TStrings *TCatalog::GetParameterNames() {
  // Filled only while empty; the local TOnceLists drops repeated names under the list's own
  // comparison.
  if (!FParameters) FParameters = std::make_unique<TStringList>();
  const TXMLNode root = FXML ? FXML->Root() : TXMLNode();
  TOnceLists once;
  if (FParameters->Count() == 0 && root)
    for (TXMLNode n = SelectNode(root, u"./Parameters/Parameter"_s); n; n = n.NextSibling()) {
      if (!n.IsElement() || !SameText(n.NodeName(), u"Parameter"_s)) continue;
      const QString name = ReadNodeText(n, u"Name"_s, QString());
      if (!name.isEmpty()) once.Add(FParameters.get(), name);
    }
  return FParameters.get();
}

TXMLNode TCatalog::GetParameterNode(const QString &sName) {
  if (!FParameterAlias) FParameterAlias = std::make_unique<TStringList>();
  QString name = sName;
  // An earlier lookup of sName recorded the Name it found, so the search goes straight to that
  // Name.
  const int cached = FParameterAlias->IndexOfName(sName);
  if (cached >= 0) name = FParameterAlias->ValueFromIndex(cached);
  const TXMLNode root = FXML ? FXML->Root() : TXMLNode();
  if (root.IsNil()) return {};
  const TXPathVars vars{{u"name"_s, name}};
  // Searches from exact to loose: the Name attribute, then an Alias child's text, then Name
  // without case, then trimmed Alias text without case. The first match at each step wins.
  TXMLNode node = SelectNode(root, u"./Parameters/Parameter[@Name=$name]"_s, vars);
  if (!node) node = SelectNode(root, u"./Parameters/Parameter[Alias=$name]"_s, vars);
  if (!node)
    for (const TXMLNode &p : SelectNodes(root, u"./Parameters/Parameter"_s))
      if (SameText(ReadNodeText(p, u"Name"_s, QString()), name)) {
        node = p;
        break;
      }
  if (!node)
    for (const TXMLNode &a : SelectNodes(root, u"./Parameters/Parameter/Alias"_s))
      if (SameText(a.Text().trimmed(), name)) {
        node = a.ParentNode();
        break;
      }
  // Only a first successful lookup is recorded, as sName=Name; e.g. "temp" found through an Alias
  // of "Temperature" records "temp=Temperature". A name that is not found is searched in full on
  // every call.
  if (node && cached < 0) FParameterAlias->Add(sName + u'=' + ReadNodeText(node, u"Name"_s, QString()));
  return node;
}

QString TCatalog::GetParameterAlias(const QString &sName) {
  const QString name = ReadNodeText(GetParameterNode(sName), u"Name"_s, QString());
  // A name not in the catalog comes back unchanged.
  return name.isEmpty() ? sName : name;
}

QString TCatalog::ParameterValue(const QString &sName, const QString &Key) {
  const TXMLNode node = GetParameterNode(sName);
  if (node.IsNil()) return QString();
  // The parameter's own attribute comes first. Only when it is empty is the Alias matching sName
  // read, so Units given only on the Alias "temp" are found for "temp" but not for "Temperature".
  const QString value = ReadNodeText(node, Key, QString());
  if (!value.isEmpty()) return value;
  for (const TXMLNode &a : SelectNodes(node, u"./Alias"_s))
    if (SameText(a.Text().trimmed(), sName)) return ReadNodeText(a, Key, QString());
  return QString();
}

QString TCatalog::GetParameterUnits(const QString &sName) { return ParameterValue(sName, u"Units"_s); }
QString TCatalog::GetParameterType(const QString &sName) { return ParameterValue(sName, u"DataType"_s); }
QString TCatalog::GetParameterFormat(const QString &sName) { return ParameterValue(sName, u"Format"_s); }

TColor TCatalog::GetParameterColor(const QString &sName) {
  if (!FParameterColors) FParameterColors = std::make_unique<TStringList>();
  // Only valid colors other than clNone are cached, so a parameter with no color, or one that
  // cannot be read, is looked up again on each call.
  if (const int i = FParameterColors->IndexOfName(sName); i >= 0)
    return TextToColor(FParameterColors->ValueFromIndex(i));
  TColor color = clNone;
  const QString text = ReadNodeText(GetParameterNode(sName), u"Color"_s, QString());
  if (text.isEmpty() || !TryTextToColor(text, color) || color == clNone) return clNone;
  FParameterColors->Add(sName + u'=' + ColorToText(color));
  return color;
}
