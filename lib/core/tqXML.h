#pragma once
// XML access: documents shared by reference, nodes that keep their document alive, path reads with
// typed defaults, writers that skip the missing value, and the two tree merges. Built on pugixml.
#include "Component.h"
#include "rtlBase.h"
#include <QString>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <utility>
#include <vector>

class TXMLDocument;
using TXMLDocumentPtr = std::shared_ptr<TXMLDocument>;

// Raised for a file or text that is not usable XML, an invalid query or an invalid name.
class EXMLError : public Exception {
  using Exception::Exception;
};

// Documents nested deeper than this are refused when read: the walkers over a tree recurse per
// level, and no file of ours comes near it.
constexpr int MaxXMLDepth = 256;

// One node of a document: element, attribute, text, CDATA, comment, processing instruction or the
// document itself. A default-constructed node is nil. A node keeps its document alive; a node
// removed from its document must not be used afterwards.
class TXMLNode {
public:
  TXMLNode() = default;
  TXMLNode(TXMLDocumentPtr doc, pugi::xml_node node);
  TXMLNode(TXMLDocumentPtr doc, pugi::xml_attribute attr, pugi::xml_node parent);
  TXMLNode(TXMLDocumentPtr doc, const pugi::xpath_node &node);

  bool IsNil() const { return !FNode; }
  explicit operator bool() const { return !IsNil(); }
  bool operator==(const TXMLNode &o) const { return FNode == o.FNode; }

  int NodeType() const; // DOM numbers: 1 element, 2 attribute, 3 text, 4 CDATA, 7 PI, 8 comment, 9 document
  bool IsElement() const { return NodeType() == 1; }
  bool IsAttribute() const { return NodeType() == 2; }
  QString NodeName() const;
  QString Text() const; // all text below the node, in document order
  void SetText(const QString &value);
  QString Xml() const; // the node serialized without indentation

  TXMLNode ParentNode() const; // an attribute's parent is its element
  TXMLNode FirstChild() const;
  TXMLNode NextSibling() const;
  std::vector<TXMLNode> ChildNodes() const;
  std::vector<TXMLNode> Attributes() const;
  TXMLNode Attribute(const QString &name) const; // exact name
  const TXMLDocumentPtr &OwnerDocument() const { return FDoc; }

  const pugi::xpath_node &XPathNode() const { return FNode; }
  pugi::xml_node PugiNode() const { return FNode.node(); }
  pugi::xml_attribute PugiAttribute() const { return FNode.attribute(); }

private:
  TXMLDocumentPtr FDoc;
  pugi::xpath_node FNode;
};

using TXMLNodeList = std::vector<TXMLNode>;
// XPath variables: name (without "$") and string value.
using TXPathVars = std::vector<std::pair<QString, QString>>;

// A document; create with std::make_shared.
class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
public:
  TXMLNode DocumentNode();
  TXMLNode DocumentElement(); // nil without a root element
  QString Xml() const;        // serialized, without indentation
  // Replaces the content by the file's; raises EXMLError naming the file when it is not usable XML.
  void Load(const QString &FileName);
  // Replaces the content by the text's; raises EXMLError when it does not parse.
  void LoadXML(const QString &Text);
  pugi::xml_document &Pugi() { return FDoc; }
  const pugi::xml_document &Pugi() const { return FDoc; }

private:
  pugi::xml_document FDoc;
};

// Queries relative to Node; names and values given as Vars are referenced as $name in the query.
TXMLNode SelectNode(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars = {});
TXMLNodeList SelectNodes(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars = {});

TXMLDocumentPtr CreateXMLDocument(const QString &Source, const QString &Encoding);
bool SaveXMLDocument(const TXMLDocumentPtr &Document, const QString &FileName);
bool SaveXMLText(const QString &Text, const QString &FileName);
QString IndentXMLText(const QString &Text);

bool IsLeafNode(const TXMLNode &Node);
bool IsContentNode(const TXMLNode &Node);
bool IsNonContentNode(const TXMLNode &Node);
QString ExtractNodePath(const QString &Path);
QString ExtractNodeName(const QString &Path);
QString GetNodeName(const TXMLNode &Node);

TXMLDocumentPtr CreateMergedDocument(const std::vector<TXMLNode> &Nodes, const QString &UniqueName,
                                     const QString &RootName);
void MergeNodeInto(const TXMLNode &Dest, const TXMLNode &Source, const QString &UniqueName);
TXMLDocumentPtr MergeXMLTrees(const TXMLNode &Dest, const TXMLNode &Source, const QString &XPath,
                              const QString &Unique);

TXMLNode InsertChildElement(const TXMLNode &Parent, const QString &Name, const TXMLNode &RefNode = {},
                            bool After = false);
TXMLNode AddChildElement(const TXMLNode &Parent, const QString &Name, const QString &Value);
TXMLNode AddChildCardinal(const TXMLNode &Parent, const QString &Name, uint64_t Value);
TXMLNode AddChildInteger(const TXMLNode &Parent, const QString &Name, int Value);
TXMLNode AddChildFloat(const TXMLNode &Parent, const QString &Name, double Value);
TXMLNode AddChildBoolean(const TXMLNode &Parent, const QString &Name, bool Value);
TXMLNode AddNodeText(const TXMLNode &Node, const QString &Text);
void CreateNodeAttribute(const TXMLNode &Node, const QString &Name, const QString &Value);
void RemoveNodeAttribute(const TXMLNode &Node, const QString &Name);
void WriteNodeAttribute(const TXMLNode &Node, const QString &Name, const QString &Value);
void WriteNodeAttributeInteger(const TXMLNode &Node, const QString &Name, int Value);
void WriteNodeAttributeFloat(const TXMLNode &Node, const QString &Name, double Value);
void WriteNodeAttributeBoolean(const TXMLNode &Node, const QString &Name, bool Value);

QString ReadNodeAttribute(const TXMLNode &Node, const QString &Key, const QString &Default);
int ReadNodeAttributeInteger(const TXMLNode &Node, const QString &Key, int Default);
inline int ReadNodeAttributeInt(const TXMLNode &Node, const QString &Key, int Default) {
  return ReadNodeAttributeInteger(Node, Key, Default);
}
bool ReadNodeAttributeBoolean(const TXMLNode &Node, const QString &Key, bool Default);
QString ReadNodeText(const TXMLNode &Node, const QString &Key, const QString &Default);
int ReadNodeInteger(const TXMLNode &Node, const QString &Key, int Default);
double ReadNodeFloat(const TXMLNode &Node, const QString &Key, double Default);
bool ReadNodeBoolean(const TXMLNode &Node, const QString &Key, bool Default);
// A character written as itself or as a token ("[13]", "[CR]"); "[[" and "/[" are "[".
QChar ReadNodeChar(const TXMLNode &Node, const QString &Key, QChar Default);
void RemoveNode(const TXMLNode &Node);

class TStrings;
// The container element Name with one ItemName element per line of Strings.
TXMLNode AddChildList(const TXMLNode &Parent, const QString &Name, const TStrings *Strings, const QString &ItemName);
// Writes each name=value line as an attribute; the line count.
int WriteNodeAttributes(const TXMLNode &Node, const TStrings *List);
// Sets a name=value line per attribute (an empty value removes the line); the list's count.
int ReadNodeAttributes(const TXMLNode &Node, TStrings *List, bool Append);

class TXMLReader;
using TXMLReadEvent = TEvent<TObject *, const QString &, const QString &>; // Sender, Node, Result
using TXMLWriteEvent = TEvent<TObject *, const QString &, const QString &>; // Sender, Node, Value
using TXMLProcessEvent = TEvent<TXMLReader *, const TXMLNode &>;

class TXMLReader : public TComponent {
public:
  explicit TXMLReader(TComponent *AOwner = nullptr);

  bool LoadFromFile(const QString &sFileName);
  bool MergeFromFile(const QString &sFileName, const QString &sXPath, const QString &sUnique);
  bool SaveToFile(const QString &sFileName);
  // Why the last load or parse failed (names the file); empty after a success.
  const QString &LastError() const { return FLastError; }

  QString XML() const;
  void SetXML(const QString &Value);
  TXMLNode Root() const;
  const TXMLDocumentPtr &Document() const { return FXML; }
  const TXMLReadEvent &OnRead() const { return FOnRead; }
  void SetOnRead(TXMLReadEvent value) { FOnRead = std::move(value); }

  int NodeType(const TXMLNode &Node) const;
  bool NodeExists(const TXMLNode &Node, const QString &Key) const;
  TXMLNode GetNode(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars = {}) const;
  TXMLNodeList GetNodes(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars = {}) const;
  QString GetNodeText(const TXMLNode &Node) const;
  void GetNodeTextList(const TXMLNode &n0, const QString &tag, TStrings &Result, const TXPathVars &Vars = {}) const;

  QString ReadString(const TXMLNode &Node, const QString &Key, const QString &Default);
  int ReadInteger(const TXMLNode &Node, const QString &Key, int Default);
  double ReadFloat(const TXMLNode &Node, const QString &Key, double Default);
  bool ReadBoolean(const TXMLNode &Node, const QString &Key, bool Default);
  TDateTime ReadDateTime(const TXMLNode &Node, const QString &Key, TDateTime Default);
  QChar ReadChar(const TXMLNode &Node, const QString &Key, QChar Default);
  int ProcessNodes(const TXMLNodeList &Nodes, const TXMLProcessEvent &Process);

protected:
  TXMLDocumentPtr FXML;
  TXMLReadEvent FOnRead;
  QString FLastError;
};

class TXMLWriter : public TXMLReader {
public:
  explicit TXMLWriter(TComponent *AOwner = nullptr);
  TXMLNode CreateRoot(const QString &RootName);
  const TXMLWriteEvent &OnWrite() const { return FOnWrite; }
  void SetOnWrite(TXMLWriteEvent value) { FOnWrite = std::move(value); }

protected:
  TXMLWriteEvent FOnWrite;
};
