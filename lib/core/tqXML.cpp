/*
 * Loads XML from files or text into pugixml documents and gives callers typed reading, writing,
 * querying and merging over them. Parsing checks the declared encoding, requires exactly one root
 * element and rejects nesting deeper than MaxXMLDepth, resetting the document on any failure.
 * TXMLNode wraps a pugixml node or attribute together with a shared pointer to its TXMLDocument,
 * so the document lives as long as any node taken from it. Queries that are plain element paths
 * are walked directly, and everything else goes to pugixml's XPath. TXMLReader and TXMLWriter keep
 * the current document in FXML and the last load error in FLastError, and their read methods pass
 * through an optional FOnRead callback.
 */
#include "tqXML.h"
#include "Codec1252.h"
#include "SysUtils.h"
#include "tqFunctions.h"
#include <QFile>
#include <QFileInfo>
#include "Classes.h"
#include "tqFunctions.h"
#include "Streams.h"
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Every QString goes to pugixml as UTF-8 bytes through U8, and Q converts pugixml's text back; the
// std::string it returns must outlive any c_str() taken from it, so callers keep it in a named
// variable or use it within one expression.
std::string U8(const QString &s) { return s.toUtf8().toStdString(); }
QString Q(const char *s) { return QString::fromUtf8(s); }

// Whitespace-only text is dropped while parsing, except as the only content of an element, so a
// value of " " survives a round trip.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                  pugi::parse_pi | pugi::parse_doctype | pugi::parse_ws_pcdata_single;

// Besides ASCII letters, '_' and ':', any character from U+00C0 up counts as a name start, so
// "Größe" passes while "1x" and "-a" fail.
bool IsNameStart(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c.unicode() >= 0xC0;
}
bool IsNameChar(QChar c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c.unicode() == 0xB7; }

// An empty name fails; "a.b-1" passes, and "a b" fails at the blank.
bool IsValidXMLName(const QString &name) {
  if (name.isEmpty() || !IsNameStart(name[0])) return false;
  for (QChar c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

// Names are checked before any element or attribute is created, so pugixml is never given a name
// that would serialize into malformed XML.
void CheckName(const QString &name) {
  if (!IsValidXMLName(name)) throw EXMLError(QStringLiteral("\"%1\" is not a valid XML name").arg(name));
}

// Numbers in XML are locale-free: written with ".", read with "." or ",".
QString FloatText(double v) {
  // NaN and the infinities get the words that FloatDef recognises, so they read back as the same
  // values.
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  char buf[64];
  // to_chars ignores the locale, so 2.5 is written "2.5" whatever the user's decimal separator is.
  auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
  return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The number is tried with '.' first and then ','. "3,5" fails with the dot settings and reads as
// 3.5 with the comma ones, while an empty or unreadable text gives Default.
double FloatDef(const QString &text, double Default) {
  const QString s = text.trimmed();
  if (SameText(s, QStringLiteral("INF"))) return INFINITY;
  if (SameText(s, QStringLiteral("-INF"))) return -INFINITY;
  if (SameText(s, QStringLiteral("NAN"))) return NAN;
  // Both format settings are built once, on the first call, and reused afterwards.
  static const TFormatSettings dot = [] {
    TFormatSettings f;
    f.DecimalSeparator = u'.';
    return f;
  }();
  static const TFormatSettings comma = [] {
    TFormatSettings f;
    f.DecimalSeparator = u',';
    return f;
  }();
  double v = 0;
  if (TryStrToFloat(s, v, dot) || TryStrToFloat(s, v, comma)) return v;
  return Default;
}

int IntDef(const QString &text, int Default) { return StrToIntDef(text.trimmed(), Default); }

// Words are compared without regard to case, so "yes" and "YES" both match u"Yes".
bool IsTrueWord(const QString &s, std::initializer_list<const char16_t *> words) {
  for (auto w : words)
    if (SameText(s, QString::fromUtf16(w))) return true;
  return false;
}

// ---- Serializer: two blanks per level, text kept inline, CR escaped so it survives a reload.

void Escape(std::string &out, const char *s, bool attribute) {
  // The input is UTF-8, and the bytes of a multibyte character are all 0x80 or above, so they pass
  // through unchanged.
  for (const char *p = s; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    // Attribute values are always written inside double quotes, so a quote needs escaping only
    // there.
    case '"': out += attribute ? "&quot;" : "\""; break;
    // An XML reader turns a literal CR or CRLF into LF, so a CR is written as a character
    // reference in both text and attributes.
    case '\r': out += "&#13;"; break;
    // A reader normalizes a literal newline or tab inside an attribute to a blank, so both are
    // written as references there; in text they stay literal.
    case '\n': out += attribute ? "&#10;" : "\n"; break;
    case '\t': out += attribute ? "&#9;" : "\t"; break;
    default:
      if (c >= 0x20) out += char(c); // other control characters have no XML 1.0 form
    }
  }
}

// Indentation stops growing here, so the indented text stays within a constant of the input.
constexpr int kMaxIndentLevel = 64;

// The serializer appends UTF-8 text to Out. With Indent off, an element and its children share one
// line.
struct TSerializer {
  std::string Out;
  bool Indent;
  // Each level adds two blanks, capped at kMaxIndentLevel, so an element at depth 70 is still
  // indented by 128 blanks.
  void Line(int depth) {
    if (!Indent) return;
    Out += "\r\n";
    Out.append(size_t(std::min(depth, kMaxIndentLevel)) * 2, ' ');
  }
  void Attributes(pugi::xml_node n) {
    for (auto a : n.attributes()) {
      Out += ' ';
      Out += a.name();
      Out += "=\"";
      Escape(Out, a.value(), true);
      Out += '"';
    }
  }
  void Node(pugi::xml_node n, int depth) {
    switch (n.type()) {
    // The document's top-level nodes are separated by CRLF even when Indent is off, so the
    // declaration and the root always start separate lines.
    case pugi::node_document: {
      bool first = true;
      for (auto c : n.children()) {
        if (!first) Out += "\r\n";
        first = false;
        Node(c, 0);
      }
      break;
    }
    case pugi::node_element: {
      Out += '<';
      Out += n.name();
      Attributes(n);
      // An element without children is written self-closed, as <A/>.
      if (!n.first_child()) {
        Out += "/>";
        break;
      }
      Out += '>';
      // One text or CDATA child puts the whole element inline: <A>x<B/></A> stays on one line, so
      // no blanks are added to the text.
      bool hasText = false;
      for (auto c : n.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) hasText = true;
      for (auto c : n.children()) {
        if (!hasText) Line(depth + 1); // blanks next to text would change its value
        Node(c, depth + 1);
      }
      if (!hasText) Line(depth);
      Out += "</";
      Out += n.name();
      Out += '>';
      break;
    }
    case pugi::node_pcdata: Escape(Out, n.value(), false); break;
    // A CDATA section cannot contain "]]>", so the value is split after each "]]". For "a]]>b"
    // this writes <![CDATA[a]]]]><![CDATA[>b]]>, which reads back as "a]]>b".
    case pugi::node_cdata: {
      std::string v = n.value();
      for (size_t p; (p = v.find("]]>")) != std::string::npos;) {
        Out += "<![CDATA[" + v.substr(0, p + 2) + "]]>";
        v.erase(0, p + 2);
      }
      Out += "<![CDATA[" + v + "]]>";
      break;
    }
    // Comments and processing instructions are written as stored, without escaping.
    case pugi::node_comment:
      Out += "<!--";
      Out += n.value();
      Out += "-->";
      break;
    case pugi::node_pi:
      Out += "<?";
      Out += n.name();
      if (*n.value()) {
        Out += ' ';
        Out += n.value();
      }
      Out += "?>";
      break;
    case pugi::node_declaration: {
      // The text is always written as UTF-8, whatever encoding the source declared.
      Out += "<?xml version=\"";
      // The version is kept when present, otherwise "1.0". A standalone attribute is carried over,
      // but the source's encoding attribute is not.
      Out += n.attribute("version") ? n.attribute("version").value() : "1.0";
      Out += "\" encoding=\"UTF-8\"";
      if (auto s = n.attribute("standalone")) {
        Out += " standalone=\"";
        Escape(Out, s.value(), true);
        Out += '"';
      }
      Out += "?>";
      break;
    }
    case pugi::node_doctype:
      Out += "<!DOCTYPE ";
      Out += n.value();
      Out += '>';
      break;
    case pugi::node_null: break;
    }
  }
};

QString Serialize(pugi::xml_node n, bool indent) {
  TSerializer s{{}, indent};
  s.Node(n, 0);
  return QString::fromStdString(s.Out);
}

// Leaves a document holding only a declaration with version 1.0, plus the encoding when one is
// given. Failed loads fall back to this, so the document stays usable but has no root.
void ResetToProlog(pugi::xml_document &doc, const QString &Encoding) {
  doc.reset();
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  if (!Encoding.isEmpty()) decl.append_attribute("encoding") = U8(Encoding).c_str();
}

// The encoding named by the declaration at the start of a byte buffer, lower case; empty when none.
QByteArray DeclaredEncoding(const QByteArray &data) {
  // Only a declaration at byte 0 counts. For <?xml version="1.0" encoding='ISO-8859-1'?> the
  // result is "iso-8859-1".
  if (!data.startsWith("<?xml")) return {};
  const int end = data.indexOf("?>");
  if (end < 0) return {};
  const QByteArray decl = data.left(end);
  int p = decl.indexOf("encoding");
  if (p < 0) return {};
  p = decl.indexOf('=', p);
  if (p < 0) return {};
  ++p;
  while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n')) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
  // The closing quote must be of the same kind as the opening one; without it the result is empty.
  const int q = decl.indexOf(decl[p], p + 1);
  return q < 0 ? QByteArray() : decl.mid(p + 1, q - p - 1).toLower();
}

// Whether some element lies deeper than MaxXMLDepth levels; walks without recursion.
bool TooDeep(const pugi::xml_node &top) {
  // Walks the tree depth first using first_child, next_sibling and parent, counting the top's
  // children as depth 1, so a root A with child B gives depths 1 and 2. Nodes of every kind count
  // as a level, text included.
  int depth = 0;
  pugi::xml_node n = top.first_child();
  if (!n) return false;
  depth = 1;
  while (n) {
    if (depth > MaxXMLDepth) return true;
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      ++depth;
      continue;
    }
    // Climbs back up until some ancestor has a next sibling, and never goes past top.
    while (n && !n.next_sibling() && n != top) {
      n = n.parent();
      --depth;
    }
    if (!n || n == top) break;
    n = n.next_sibling();
  }
  return false;
}

QString TooDeepMessage() { return QStringLiteral("elements nested deeper than %1 levels").arg(MaxXMLDepth); }

// Parses bytes into doc; raises EXMLError with a reason (without the file name) on failure.
void ParseBytes(pugi::xml_document &doc, QByteArray data) {
  pugi::xml_encoding enc = pugi::encoding_auto;
  // A UTF-16 or UTF-32 byte order mark, or a zero byte among the first two bytes (UTF-16 or UTF-32
  // without a mark), leaves detection to pugixml's automatic mode and skips the declaration checks
  // below.
  const bool bom16or32 = data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ||
                         data.startsWith(QByteArray("\0\0\xFE\xFF", 4)) || (data.size() > 1 && (!data[0] || !data[1]));
  if (!bom16or32) {
    // A UTF-8 byte order mark is skipped before the declaration is read and before the UTF-8
    // check.
    const QByteArray body = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
    const QByteArray declared = DeclaredEncoding(body);
    if (declared == "iso-8859-1" || declared == "latin1" || declared == "latin-1") {
      enc = pugi::encoding_latin1;
    } else if (declared == "windows-1252" || declared == "cp1252") {
      data = DecodeAnsi(body).toUtf8(); // pugixml has no table of its own for it
      enc = pugi::encoding_utf8;
    } else if (declared.isEmpty() || declared == "utf-8" || declared == "utf8" || declared == "us-ascii") {
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString decoded = utf8.decode(body);
      if (utf8.hasError()) throw EXMLError(QStringLiteral("the text is not valid UTF-8"));
      enc = pugi::encoding_utf8;
    } else {
      // Any other declared name is rejected, for example "utf-16" in a file without zero bytes.
      throw EXMLError(QStringLiteral("unsupported encoding \"%1\"").arg(QString::fromLatin1(declared)));
    }
  }
  pugi::xml_parse_result r = doc.load_buffer(data.constData(), size_t(data.size()), ParseOptions, enc);
  if (!r) {
    doc.reset();
    // With automatic detection the text may be UTF-16 or UTF-32, where counting LF bytes gives no
    // line number, so the byte offset is reported instead.
    const int line = enc == pugi::encoding_auto ? 0 : int(data.left(int(r.offset)).count('\n')) + 1;
    throw EXMLError(line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(Q(r.description()))
                             : QStringLiteral("byte %1: %2").arg(qlonglong(r.offset)).arg(Q(r.description())));
  }
  // Only the top level is checked: comments, processing instructions and a doctype may stand
  // beside the root, but "<a/><b/>" gives "more than one root element". Every failure resets doc,
  // so not even a declaration is left.
  int elements = 0;
  for (auto c : doc.children()) {
    if (c.type() == pugi::node_element) ++elements;
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      doc.reset();
      throw EXMLError(QStringLiteral("text outside the root element"));
    }
  }
  if (elements != 1) {
    doc.reset();
    throw EXMLError(elements ? QStringLiteral("more than one root element") : QStringLiteral("no root element"));
  }
  if (TooDeep(doc)) {
    doc.reset();
    throw EXMLError(TooDeepMessage());
  }
}

// A plain element path ("A/B", "./A", "A/@b") is walked directly; anything else goes to XPath.
bool SplitSimplePath(const QString &query, std::vector<std::string> &steps) {
  // "A/@b" gives the steps {"A","@b"}, and "./A" is accepted. "A[1]", "a:b", and empty segments
  // such as those in "A//B" or "/A" fail the name checks, so those queries go to XPath.
  const QStringList parts = query.split(u'/');
  for (int i = 0; i < parts.size(); ++i) {
    const QString &p = parts[i];
    // "." is kept as a step and skipped while walking, so it may appear anywhere in the path.
    if (p == u'.') {
    } else if (p.startsWith(u'@')) {
      // An attribute step is accepted only as the last step.
      if (i != parts.size() - 1 || !IsValidXMLName(p.mid(1)) || p.contains(u':')) return false;
    } else if (!IsValidXMLName(p) || p.contains(u':')) {
      return false;
    }
    steps.push_back(U8(p));
  }
  return true;
}

// The search backtracks: when the first child A has no matching B, later A siblings are tried. For
// <R><A/><A><B/></A></R>, "A/B" finds the B in the second A, the first match in document order, as
// XPath would.
pugi::xpath_node Walk(const pugi::xpath_node &ctx, const std::vector<std::string> &steps, size_t i) {
  if (i == steps.size()) return ctx;
  const std::string &s = steps[i];
  if (s == ".") return Walk(ctx, steps, i + 1);
  // An attribute has no children, so any step after an attribute step finds nothing.
  if (ctx.attribute()) return {};
  const pugi::xml_node n = ctx.node();
  if (s[0] == '@') {
    // Only elements carry attributes, so "@x" taken from the document node gives nil.
    if (n.type() != pugi::node_element) return {};
    auto a = n.attribute(s.c_str() + 1);
    return a ? pugi::xpath_node(a, n) : pugi::xpath_node();
  }
  for (auto c : n.children()) {
    if (c.type() != pugi::node_element || s != c.name()) continue;
    if (auto r = Walk(pugi::xpath_node(c), steps, i + 1)) return r;
  }
  return {};
}

pugi::xpath_node_set Evaluate(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars) {
  pugi::xpath_variable_set vars;
  for (const auto &[name, value] : Vars) {
    // Every variable is a string. A name pugixml rejects makes add return null, which becomes an
    // EXMLError.
    pugi::xpath_variable *v = vars.add(U8(name).c_str(), pugi::xpath_type_string);
    if (!v) throw EXMLError(QStringLiteral("Invalid XML query variable \"%1\"").arg(name));
    v->set(U8(value).c_str());
  }
  try {
    // With no variables no set is passed, so a query that uses $name fails to compile and is
    // reported as an invalid query.
    pugi::xpath_query q(U8(Query).c_str(), Vars.empty() ? nullptr : &vars);
    pugi::xpath_node_set r = q.evaluate_node_set(Node.XPathNode());
    // Sorting puts the nodes in document order, so SelectNode's "first" is the earliest match in
    // the document.
    r.sort();
    return r;
  } catch (const pugi::xpath_exception &e) {
    throw EXMLError(QStringLiteral("Invalid XML query \"%1\": %2").arg(Query, Q(e.what())));
  }
}

// First child element named Name; with Unique given, the one whose attribute Unique holds Key.
pugi::xml_node FindChild(pugi::xml_node parent, const char *name, const QString &Unique, const QString &Key,
                         bool requireAttribute) {
  // Element names are compared exactly, with case. When requireAttribute is false, the first
  // same-named child without the Unique attribute matches; with Unique "id" and an empty Key, that
  // is an <Item> that has no id.
  const std::string u = U8(Unique), k = U8(Key);
  for (auto c : parent.children()) {
    if (c.type() != pugi::node_element || std::string(name) != c.name()) continue;
    if (Unique.isEmpty()) return c;
    pugi::xml_attribute a = c.attribute(u.c_str());
    if (requireAttribute ? (a && k == a.value()) : !a) return c;
  }
  return {};
}

// A same-named attribute on dest is overwritten and others are appended, so on a name clash the
// source's value wins.
void CopyAttributes(pugi::xml_node dest, pugi::xml_node source) {
  // As a name=value list would: attributes with empty values are not carried over.
  for (auto a : source.attributes()) {
    if (!*a.value()) continue;
    pugi::xml_attribute d = dest.attribute(a.name());
    if (!d) d = dest.append_attribute(a.name());
    d.set_value(a.value());
  }
}

// The name is checked before anything is built, so an invalid root name throws without creating a
// document.
TXMLDocumentPtr NewDocumentWithRoot(const QString &RootName) {
  CheckName(RootName);
  auto doc = std::make_shared<TXMLDocument>();
  ResetToProlog(doc->Pugi(), QStringLiteral("UTF-8"));
  doc->Pugi().append_child(U8(RootName).c_str());
  return doc;
}

// Text that starts with '<' after trimming is never taken as a file name, even if such a file
// exists.
bool ExistsAsFile(const QString &s) { return !s.trimmed().startsWith(u'<') && QFileInfo(s).isFile(); }

} // namespace

// ---- TXMLNode

TXMLNode::TXMLNode(TXMLDocumentPtr doc, pugi::xml_node node) : FNode(node) {
  // A nil node keeps no document pointer, so a failed lookup does not keep a document alive; a
  // non-nil node shares ownership of its document.
  if (node) FDoc = std::move(doc);
}
TXMLNode::TXMLNode(TXMLDocumentPtr doc, pugi::xml_attribute attr, pugi::xml_node parent) : FNode(attr, parent) {
  if (attr) FDoc = std::move(doc);
}
TXMLNode::TXMLNode(TXMLDocumentPtr doc, const pugi::xpath_node &node) : FNode(node) {
  if (node) FDoc = std::move(doc);
}

// Returns the DOM nodeType numbers: element 1, attribute 2, text 3, CDATA 4, comment 8, document
// 9, doctype 10. A declaration is reported as 7, like a processing instruction, and a nil node as
// 0.
int TXMLNode::NodeType() const {
  if (FNode.attribute()) return 2;
  switch (FNode.node().type()) {
  case pugi::node_element: return 1;
  case pugi::node_pcdata: return 3;
  case pugi::node_cdata: return 4;
  case pugi::node_pi:
  case pugi::node_declaration: return 7;
  case pugi::node_comment: return 8;
  case pugi::node_document: return 9;
  case pugi::node_doctype: return 10;
  case pugi::node_null: return 0;
  }
  return 0;
}

QString TXMLNode::NodeName() const {
  if (auto a = FNode.attribute()) return Q(a.name());
  const pugi::xml_node n = FNode.node();
  switch (n.type()) {
  case pugi::node_element:
  case pugi::node_pi: return Q(n.name());
  case pugi::node_declaration: return QStringLiteral("xml");
  case pugi::node_pcdata: return QStringLiteral("#text");
  case pugi::node_cdata: return QStringLiteral("#cdata-section");
  case pugi::node_comment: return QStringLiteral("#comment");
  case pugi::node_document: return QStringLiteral("#document");
  // A doctype's name is the first word of its stored value, so "root SYSTEM \"a.dtd\"" gives
  // "root".
  case pugi::node_doctype: return Q(n.value()).section(u' ', 0, 0);
  case pugi::node_null: break;
  }
  return {};
}

QString TXMLNode::Text() const {
  if (auto a = FNode.attribute()) return Q(a.value());
  const pugi::xml_node n = FNode.node();
  // Nodes other than elements and the document return their own value. Elements and the document
  // join all descendant text and CDATA in document order, so <A>x<B>y</B>z</A> gives "xyz".
  if (n.type() != pugi::node_element && n.type() != pugi::node_document) return Q(n.value());
  std::string text;
  struct TCollect : pugi::xml_tree_walker {
    std::string *Text;
    bool for_each(pugi::xml_node &c) override {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) *Text += c.value();
      return true;
    }
  } collect;
  collect.Text = &text;
  // pugixml's traverse is not const, hence the cast; the walker only reads.
  const_cast<pugi::xml_node &>(n).traverse(collect);
  return QString::fromStdString(text);
}

void TXMLNode::SetText(const QString &value) {
  if (IsNil()) return;
  const std::string v = U8(value);
  if (auto a = FNode.attribute()) {
    a.set_value(v.c_str());
    return;
  }
  pugi::xml_node n = FNode.node();
  // Every child is removed, elements included, and replaced by a single text node: setting "y" on
  // <A><B/>x</A> gives <A>y</A>.
  if (n.type() == pugi::node_element) {
    while (n.first_child()) n.remove_child(n.first_child());
    n.append_child(pugi::node_pcdata).set_value(v.c_str());
  } else {
    n.set_value(v.c_str());
  }
}

QString TXMLNode::Xml() const {
  // An attribute serializes as name="value", escaped the same way as in a full document; nodes are
  // serialized without indentation.
  if (auto a = FNode.attribute()) {
    std::string out = std::string(a.name()) + "=\"";
    Escape(out, a.value(), true);
    return QString::fromStdString(out + '"');
  }
  return Serialize(FNode.node(), false);
}

// An attribute's parent is the element that holds it.
TXMLNode TXMLNode::ParentNode() const { return TXMLNode(FDoc, FNode.attribute() ? FNode.parent() : FNode.node().parent()); }
TXMLNode TXMLNode::FirstChild() const { return TXMLNode(FDoc, FNode.node().first_child()); }
TXMLNode TXMLNode::NextSibling() const {
  // The next sibling of an attribute is the next attribute on the same element, which lets sibling
  // loops run over attributes.
  if (auto a = FNode.attribute()) return TXMLNode(FDoc, a.next_attribute(), FNode.parent());
  return TXMLNode(FDoc, FNode.node().next_sibling());
}
// Every child kind is included: text, comments and processing instructions as well as elements.
std::vector<TXMLNode> TXMLNode::ChildNodes() const {
  std::vector<TXMLNode> r;
  for (auto c : FNode.node().children()) r.emplace_back(FDoc, c);
  return r;
}
std::vector<TXMLNode> TXMLNode::Attributes() const {
  std::vector<TXMLNode> r;
  for (auto a : FNode.node().attributes()) r.emplace_back(FDoc, a, FNode.node());
  return r;
}
// Only an element is asked, and the name is matched exactly, with case.
TXMLNode TXMLNode::Attribute(const QString &name) const {
  if (FNode.node().type() != pugi::node_element) return {};
  return TXMLNode(FDoc, FNode.node().attribute(U8(name).c_str()), FNode.node());
}

// ---- TXMLDocument

TXMLNode TXMLDocument::DocumentNode() { return TXMLNode(shared_from_this(), pugi::xml_node(FDoc)); }
// shared_from_this requires the document to be owned by a shared_ptr; every TXMLDocument created
// in this file is made with make_shared.
TXMLNode TXMLDocument::DocumentElement() { return TXMLNode(shared_from_this(), FDoc.document_element()); }
QString TXMLDocument::Xml() const { return Serialize(FDoc, false); }

void TXMLDocument::Load(const QString &FileName) {
  QFile f(FileName);
  // When the file cannot be opened, the document is reset before the throw, just as ParseBytes
  // resets it on a parse error.
  if (!f.open(QIODevice::ReadOnly)) {
    FDoc.reset();
    throw EXMLError(QStringLiteral("Cannot open XML file \"%1\": %2").arg(FileName, f.errorString()));
  }
  try {
    // The whole file is read into memory before parsing; parse errors are reported again with the
    // file name in front.
    ParseBytes(FDoc, f.readAll());
  } catch (const EXMLError &e) {
    throw EXMLError(QStringLiteral("Error in XML file \"%1\": %2").arg(FileName, e.Message()));
  }
}

void TXMLDocument::LoadXML(const QString &Text) {
  // Already decoded: whatever the declaration says, the bytes handed on are UTF-8.
  const QByteArray b = Text.toUtf8();
  // Unlike file loading, this path rejects only a parse error, a missing root element and excess
  // depth.
  pugi::xml_parse_result r = FDoc.load_buffer(b.constData(), size_t(b.size()), ParseOptions, pugi::encoding_utf8);
  if (!r) {
    FDoc.reset();
    // The line is found by counting LF bytes in the UTF-8 text before pugixml's error offset.
    throw EXMLError(QStringLiteral("Error in XML text: line %1: %2")
                        .arg(b.left(int(r.offset)).count('\n') + 1)
                        .arg(Q(r.description())));
  }
  if (!FDoc.document_element()) {
    FDoc.reset();
    throw EXMLError(QStringLiteral("Error in XML text: no root element"));
  }
  if (TooDeep(FDoc)) {
    FDoc.reset();
    throw EXMLError(QStringLiteral("Error in XML text: ") + TooDeepMessage());
  }
}

// ---- Free functions

TXMLNode SelectNode(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars) {
  // A nil node or an empty query gives a nil node without any lookup.
  if (Node.IsNil() || Query.isEmpty()) return {};
  std::vector<std::string> steps;
  // Variables always force XPath. A simple path that finds nothing gives a nil node.
  if (Vars.empty() && SplitSimplePath(Query, steps)) return TXMLNode(Node.OwnerDocument(), Walk(Node.XPathNode(), steps, 0));
  const pugi::xpath_node_set set = Evaluate(Node, Query, Vars);
  return set.empty() ? TXMLNode() : TXMLNode(Node.OwnerDocument(), set.first());
}

// Always goes through XPath, so the result is every match, in document order, even for simple
// paths.
TXMLNodeList SelectNodes(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars) {
  TXMLNodeList r;
  if (Node.IsNil() || Query.isEmpty()) return r;
  for (const auto &n : Evaluate(Node, Query, Vars)) r.emplace_back(Node.OwnerDocument(), n);
  return r;
}

// Source is read in order. Empty gives a declaration only. An existing file is loaded when the
// name has a '/', ends in ".xml" or is not a valid XML name. A missing ".xml" file gives a
// document without a root. Text starting with '<' is parsed. Anything else becomes the name of a
// new root, so "Config" gives <Config/>. A file or text that fails to parse leaves a
// declaration-only document instead of throwing; an invalid root name throws.
TXMLDocumentPtr CreateXMLDocument(const QString &Source, const QString &Encoding) {
  auto doc = std::make_shared<TXMLDocument>();
  ResetToProlog(doc->Pugi(), Encoding);
  if (Source.isEmpty()) return doc;
  const bool xmlExt = Source.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive);
  // A bare name is a root name even when a file of that name happens to exist in the current folder.
  if (ExistsAsFile(Source) && (Source.contains(u'/') || xmlExt || !IsValidXMLName(Source))) {
    try {
      doc->Load(Source);
    } catch (const EXMLError &) {
      ResetToProlog(doc->Pugi(), Encoding);
    }
    return doc;
  }
  if (xmlExt) return doc;
  if (Source.trimmed().startsWith(u'<')) {
    try {
      doc->LoadXML(Source);
    } catch (const EXMLError &) {
      ResetToProlog(doc->Pugi(), Encoding);
    }
    return doc;
  }
  CheckName(Source);
  doc->Pugi().append_child(U8(Source).c_str());
  return doc;
}

// A null document gives false.
bool SaveXMLDocument(const TXMLDocumentPtr &Document, const QString &FileName) {
  return Document && SaveXMLText(Document->Xml(), FileName);
}

bool SaveXMLText(const QString &Text, const QString &FileName) {
  // Empty text or an empty file name gives false, and nothing is written.
  if (Text.isEmpty() || FileName.isEmpty()) return false;
  // The old file is replaced only once the new one is complete (and checked: QSaveFile can
  // report success after a short write).
  const QByteArray data = (IndentXMLText(Text) + QStringLiteral("\r\n")).toUtf8();
  TMemoryStream m;
  m.WriteBuffer(data);
  m.SaveToFile(FileName);
  return true;
}

// Parses with the same options as loading, but checks neither the root count nor the encoding.
// Unparsable or too deeply nested text is returned unchanged; otherwise the result uses CRLF and
// two blanks per level.
QString IndentXMLText(const QString &Text) {
  pugi::xml_document doc;
  const QByteArray b = Text.toUtf8();
  if (!doc.load_buffer(b.constData(), size_t(b.size()), ParseOptions, pugi::encoding_utf8) || TooDeep(doc)) return Text;
  TSerializer s{{}, true};
  s.Node(doc, 0);
  return QString::fromStdString(s.Out);
}

// Attributes and text nodes are leaves, and so is an element whose children are only text,
// comments or other non-element nodes; a nil node is not.
bool IsLeafNode(const TXMLNode &Node) {
  if (Node.IsNil()) return false;
  if (Node.IsAttribute()) return true;
  for (auto c : Node.PugiNode().children())
    if (c.type() == pugi::node_element) return false;
  return true;
}

// Of the NodeType codes, 1 to 6 give elements, attributes, text and CDATA here; nil gives 0 and is
// excluded.
bool IsContentNode(const TXMLNode &Node) {
  const int t = Node.NodeType();
  return !Node.IsNil() && t >= 1 && t <= 6;
}

// Processing instructions, declarations, comments, the document node and doctypes count here; nil
// does not.
bool IsNonContentNode(const TXMLNode &Node) {
  const int t = Node.NodeType();
  return !Node.IsNil() && (t == 0 || (t >= 7 && t <= 12));
}

// "A/B/C" gives "A/B", and a name without '/' gives an empty path.
QString ExtractNodePath(const QString &Path) {
  const int p = Path.lastIndexOf(u'/');
  return p < 0 ? QString() : Path.left(p);
}

// The last step without any predicate: "A/B[2]" gives "B", and "A/@id" gives "@id".
QString ExtractNodeName(const QString &Path) {
  QString name = Path.mid(Path.lastIndexOf(u'/') + 1);
  const int b = name.indexOf(u'[');
  return b < 0 ? name : name.left(b);
}

QString GetNodeName(const TXMLNode &Node) { return IsContentNode(Node) ? Node.NodeName() : QString(); }

TXMLDocumentPtr CreateMergedDocument(const std::vector<TXMLNode> &Nodes, const QString &UniqueName,
                                     const QString &RootName) {
  auto doc = std::make_shared<TXMLDocument>();
  CheckName(RootName);
  // The new document holds only the root element, with no declaration.
  doc->Pugi().append_child(U8(RootName).c_str());
  const TXMLNode root = doc->DocumentElement();
  // Nil nodes are skipped. The others are merged into the root in order, so for leaves the
  // earliest node's text comes first.
  for (const auto &n : Nodes)
    if (n) MergeNodeInto(root, n, UniqueName);
  return doc;
}

void MergeNodeInto(const TXMLNode &Dest, const TXMLNode &Source, const QString &UniqueName) {
  // Only element into element; anything else is ignored.
  if (!Dest.IsElement() || !Source.IsElement()) return;
  pugi::xml_node dest = Dest.PugiNode();
  const pugi::xml_node source = Source.PugiNode();
  for (auto child : source.children()) {
    const TXMLNode c(Source.OwnerDocument(), child);
    if (IsNonContentNode(c)) continue;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      // A leaf: the incoming copy goes after the existing one, so the first (base) value wins.
      // A document node cannot take a second root, so a top-level text is not carried.
      if (dest.parent().type() == pugi::node_element) dest.parent().append_copy(source);
      // Returning here also skips the source's remaining children and its attributes.
      return;
    }
    // The key is read from the child by ReadNodeText, as a child element or an attribute, but
    // FindChild matches it only against an attribute of dest's children. With Unique "id", <Item
    // id="1"> in the source merges into <Item id="1"> in dest, while <Item id="2"> is appended as
    // a copy.
    const QString key = UniqueName.isEmpty() ? QString() : ReadNodeText(c, UniqueName, QString());
    pugi::xml_node match;
    if (!UniqueName.isEmpty()) match = FindChild(dest, child.name(), UniqueName, key, !key.isEmpty());
    if (match)
      MergeNodeInto(TXMLNode(Dest.OwnerDocument(), match), c, UniqueName);
    else
      dest.append_copy(child);
  }
  // Attributes are copied after the children, so the source's non-empty values overwrite dest's.
  CopyAttributes(dest, source);
}

TXMLDocumentPtr MergeXMLTrees(const TXMLNode &Dest, const TXMLNode &Source, const QString &XPath,
                              const QString &Unique) {
  // The result is a new document; neither input is changed.
  auto r = std::make_shared<TXMLDocument>();
  if (Dest.IsNil() && Source.IsNil()) return r;
  // With only one side present, the result is a copy of that side.
  if (Dest.IsNil() || Source.IsNil()) {
    r->Pugi().append_copy((Dest.IsNil() ? Source : Dest).PugiNode());
    return r;
  }
  pugi::xml_node root = r->Pugi().append_copy(Dest.PugiNode());
  const QString name = ExtractNodeName(XPath);
  // Without XPath the source's children are merged. With XPath, the walk starts at the first match
  // and runs over its following siblings, keeping those whose name equals the path's last step in
  // any case.
  TXMLNode start = XPath.isEmpty() ? Source.FirstChild() : SelectNode(Source, XPath);
  for (TXMLNode n = start; n; n = n.NextSibling()) {
    if (IsNonContentNode(n)) continue;
    if (!XPath.isEmpty() && !SameText(n.NodeName(), name)) continue;
    if (n.IsAttribute()) {
      // Attribute nodes are written onto the new root, replacing any value of the same name.
      WriteNodeAttribute(r->DocumentElement(), n.NodeName(), n.Text());
      continue;
    }
    const pugi::xml_node node = n.PugiNode();
    if (node.type() != pugi::node_element) {
      root.append_copy(node);
      continue;
    }
    const QString key = ReadNodeText(n, Unique, QString());
    const bool byKey = !Unique.isEmpty() && !key.isEmpty();
    const pugi::xml_node match = FindChild(root, node.name(), byKey ? Unique : QString(), key, true);
    // A leaf element without attributes is always appended, even next to a same-named one, so two
    // <Tag>x</Tag> are both kept; only elements with structure or attributes merge.
    if (!match || (IsLeafNode(n) && !node.first_attribute())) {
      root.append_copy(node);
    } else {
      // The matching dest element is merged with n into a separate document, and that result
      // replaces match at the same position, which insert-before then remove keeps.
      TXMLDocumentPtr s = MergeXMLTrees(TXMLNode(r, match), n, QString(), Unique);
      root.insert_copy_before(s->Pugi().document_element(), match);
      root.remove_child(match);
    }
  }
  return r;
}

TXMLNode InsertChildElement(const TXMLNode &Parent, const QString &Name, const TXMLNode &RefNode, bool After) {
  // A nil parent gives nil. A non-element parent or an invalid name throws.
  if (Parent.IsNil()) return {};
  if (!Parent.IsElement()) throw EXMLError(QStringLiteral("An element can only be inserted into an element"));
  CheckName(Name);
  pugi::xml_node p = Parent.PugiNode();
  const std::string name = U8(Name);
  pugi::xml_node e;
  // Without RefNode the element goes to the end. pugixml returns a null node when RefNode is not a
  // child of Parent, which the check below turns into an error.
  if (RefNode.IsNil())
    e = p.append_child(name.c_str());
  else if (After)
    e = p.insert_child_after(name.c_str(), RefNode.PugiNode());
  else
    e = p.insert_child_before(name.c_str(), RefNode.PugiNode());
  if (!e) throw EXMLError(QStringLiteral("The reference node is not a child of \"%1\"").arg(Parent.NodeName()));
  return TXMLNode(Parent.OwnerDocument(), e);
}

TXMLNode AddChildElement(const TXMLNode &Parent, const QString &Name, const QString &Value) {
  TXMLNode e = InsertChildElement(Parent, Name);
  // An empty Value still adds an empty text node, so the element serializes as <Name></Name> and
  // not <Name/>.
  if (e) e.PugiNode().append_child(pugi::node_pcdata).set_value(U8(Value).c_str());
  return e;
}

TXMLNode AddChildCardinal(const TXMLNode &Parent, const QString &Name, uint64_t Value) {
  return AddChildElement(Parent, Name, QString::number(Value));
}

TXMLNode AddChildInteger(const TXMLNode &Parent, const QString &Name, int Value) {
  // A missing value writes no element and returns nil, so a later read falls back to its default.
  if (Value == MissingValue) return {};
  return AddChildElement(Parent, Name, QString::number(Value));
}

// The test is an exact comparison with MissingValue; any other number, NaN and infinities
// included, is written through FloatText.
TXMLNode AddChildFloat(const TXMLNode &Parent, const QString &Name, double Value) {
  if (Value == MissingValue) return {};
  return AddChildElement(Parent, Name, FloatText(Value));
}

TXMLNode AddChildBoolean(const TXMLNode &Parent, const QString &Name, bool Value) {
  return AddChildElement(Parent, Name, Value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

TXMLNode AddNodeText(const TXMLNode &Node, const QString &Text) {
  if (Node.IsNil()) return {};
  // An attribute's value is extended, and an element gets a new text node after its existing
  // children; other kinds are left as they are. The same node is returned.
  if (auto a = Node.PugiAttribute())
    a.set_value((std::string(a.value()) + U8(Text)).c_str());
  else if (Node.IsElement())
    Node.PugiNode().append_child(pugi::node_pcdata).set_value(U8(Text).c_str());
  return Node;
}

void CreateNodeAttribute(const TXMLNode &Node, const QString &Name, const QString &Value) {
  if (Node.IsNil()) return;
  if (!Node.IsElement()) throw EXMLError(QStringLiteral("Only an element can hold attributes"));
  CheckName(Name);
  pugi::xml_node n = Node.PugiNode();
  const std::string name = U8(Name);
  // The name is matched exactly. An existing attribute keeps its position and gets the new value;
  // a new one goes last.
  pugi::xml_attribute a = n.attribute(name.c_str());
  if (!a) a = n.append_attribute(name.c_str());
  a.set_value(U8(Value).c_str());
}

void RemoveNodeAttribute(const TXMLNode &Node, const QString &Name) {
  // A non-element node or an absent name has no effect.
  if (Node.IsElement()) Node.PugiNode().remove_attribute(U8(Name).c_str());
}

void WriteNodeAttribute(const TXMLNode &Node, const QString &Name, const QString &Value) {
  CreateNodeAttribute(Node, Name, Value);
}

void WriteNodeAttributeInteger(const TXMLNode &Node, const QString &Name, int Value) {
  if (Value != MissingValue) WriteNodeAttribute(Node, Name, QString::number(Value));
}

void WriteNodeAttributeFloat(const TXMLNode &Node, const QString &Name, double Value) {
  if (Value != MissingValue) WriteNodeAttribute(Node, Name, FloatText(Value));
}

void WriteNodeAttributeBoolean(const TXMLNode &Node, const QString &Name, bool Value) {
  WriteNodeAttribute(Node, Name, Value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

QString ReadNodeAttribute(const TXMLNode &Node, const QString &Key, const QString &Default) {
  if (Node.IsNil()) return Default;
  // Attributes are matched without regard to case, first match wins, and an empty value is
  // returned as it is. Without a match Key is used as a path, and a leaf's text is returned:
  // "Name" on <A><Name>x</Name></A> gives "x"; a non-leaf gives Default.
  if (Node.IsElement())
    for (auto a : Node.PugiNode().attributes())
      if (SameText(Q(a.name()), Key)) return Q(a.value());
  const TXMLNode n = SelectNode(Node, Key);
  return IsLeafNode(n) ? n.Text() : Default;
}

int ReadNodeAttributeInteger(const TXMLNode &Node, const QString &Key, int Default) {
  const QString s = ReadNodeAttribute(Node, Key, QString());
  // Empty or non-numeric text gives Default.
  return s.isEmpty() ? Default : IntDef(s, Default);
}

bool ReadNodeAttributeBoolean(const TXMLNode &Node, const QString &Key, bool Default) {
  const QString s = ReadNodeAttribute(Node, Key, QString()).trimmed();
  if (s.isEmpty()) return Default;
  // "Yes", "True" or "OK" in any case gives true; otherwise the text is read as an integer, so "2"
  // is true and "No" reads as 0 and gives false.
  if (IsTrueWord(s, {u"Yes", u"True", u"OK"})) return true;
  return IntDef(s, 0) != 0;
}

// A nil node or an empty key gives Default. The lookup goes path leaf first, then split path, then
// exact attribute, then attribute in any case; empty text at the end also gives Default.
QString ReadNodeText(const TXMLNode &Node, const QString &Key, const QString &Default) {
  if (Node.IsNil() || Key.isEmpty()) return Default;
  QString text;
  bool found = false;
  const TXMLNode n = SelectNode(Node, Key);
  if (IsLeafNode(n)) {
    text = n.Text();
    found = true;
  } else if (Key.contains(u'/')) {
    // A path that finds no leaf is split into its parent path and last name. For <R><A
    // B="1"/></R>, Key "A/B" finds no element B, so the lookup continues at A, where the attribute
    // B gives "1".
    return ReadNodeText(SelectNode(Node, ExtractNodePath(Key)), ExtractNodeName(Key), Default);
  } else {
    if (IsNonContentNode(Node)) return Default;
    if (const TXMLNode a = Node.Attribute(Key)) {
      text = a.Text();
      found = true;
    }
  }
  if (!found) text = ReadNodeAttribute(Node, Key, QString());
  return text.isEmpty() ? Default : text;
}

// Empty or non-numeric text gives Default.
int ReadNodeInteger(const TXMLNode &Node, const QString &Key, int Default) {
  return IntDef(ReadNodeText(Node, Key, QString()), Default);
}

// Both '.' and ',' are accepted, as in FloatDef, and "INF" and "NAN" are read as words.
double ReadNodeFloat(const TXMLNode &Node, const QString &Key, double Default) {
  return FloatDef(ReadNodeText(Node, Key, QString()), Default);
}

static bool TextToBoolean(const QString &text, bool Default) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return Default;
  // "True", "Yes" or "Y" in any case gives true. Otherwise the text is read as a number, so "0.5"
  // is true and "No" gives false.
  if (IsTrueWord(s, {u"True", u"Yes", u"Y"})) return true;
  return FloatDef(s, 0) != 0;
}

bool ReadNodeBoolean(const TXMLNode &Node, const QString &Key, bool Default) {
  return TextToBoolean(ReadNodeText(Node, Key, QString()), Default);
}

void RemoveNode(const TXMLNode &Node) {
  // An attribute is removed from its element and a node from its parent; the document node and nil
  // do nothing. pugixml destroys the removed node, so Node's handle must not be used afterwards.
  if (auto a = Node.PugiAttribute())
    Node.XPathNode().parent().remove_attribute(a);
  else if (auto n = Node.PugiNode(); n && n.parent())
    n.parent().remove_child(n);
}

// ---- TXMLReader

namespace {
// Only a regular file is read: a pipe would block and a device would be read without end.
QString NotAFileReason(const QString &Name) {
  // The existing-but-not-a-file case covers everything except a missing path and a folder.
  const QFileInfo info(Name);
  if (!info.exists()) return QStringLiteral("XML file \"%1\" not found").arg(Name);
  if (info.isDir()) return QStringLiteral("\"%1\" is a folder, not an XML file").arg(Name);
  return QStringLiteral("\"%1\" is not a regular file").arg(Name);
}
} // namespace

TXMLReader::TXMLReader(TComponent *AOwner) : TComponent(AOwner) {}

bool TXMLReader::LoadFromFile(const QString &sFileName) {
  // An empty name returns false before FXML or FLastError is touched.
  if (sFileName.isEmpty()) return false;
  // FXML is replaced before the file is checked, so any failure leaves a declaration-only document
  // and the previous content is lost.
  FXML = CreateXMLDocument(QString(), QStringLiteral("UTF-8"));
  FLastError.clear();
  if (!QFileInfo(sFileName).isFile()) {
    FLastError = NotAFileReason(sFileName);
    return false;
  }
  try {
    FXML->Load(sFileName);
  } catch (const EXMLError &e) {
    FLastError = e.Message();
    ResetToProlog(FXML->Pugi(), QStringLiteral("UTF-8"));
    return false;
  }
  // The result is whether the loaded document has a root element.
  return !FXML->DocumentElement().IsNil();
}

bool TXMLReader::MergeFromFile(const QString &sFileName, const QString &sXPath, const QString &sUnique) {
  // The file is loaded into its own document, so a failure leaves FXML unchanged.
  FLastError.clear();
  if (!QFileInfo(sFileName).isFile()) {
    FLastError = NotAFileReason(sFileName);
    return false;
  }
  auto n = std::make_shared<TXMLDocument>();
  try {
    n->Load(sFileName);
  } catch (const EXMLError &e) {
    FLastError = e.Message();
    return false;
  }
  const TXMLNode nRoot = n->DocumentElement();
  const QString name = ExtractNodeName(sXPath);
  TXMLNode root = Root();
  bool result = false;
  if (root) {
    if (name.isEmpty()) {
      // Without an XPath name, each content child of the file's root is copied under the current
      // root; the file root's attributes are not. The result is true only when something was
      // copied.
      for (auto c : nRoot.ChildNodes()) {
        if (!IsContentNode(c)) continue;
        root.PugiNode().append_copy(c.PugiNode());
        result = true;
      }
    } else {
      // The merged tree replaces the current root at the same place in the document.
      TXMLDocumentPtr m = MergeXMLTrees(root, nRoot, sXPath, sUnique);
      pugi::xml_document &doc = FXML->Pugi();
      doc.insert_copy_before(m->Pugi().document_element(), root.PugiNode());
      doc.remove_child(root.PugiNode());
      result = true;
    }
  } else if (name.isEmpty()) {
    // With no current root, the loaded document is adopted. result stays false in this branch and
    // in the one below.
    FXML = n;
  } else {
    // The new document's root takes the file root's name. Matching nodes from the first match
    // onwards, and their following siblings, are copied into it.
    FXML = NewDocumentWithRoot(nRoot.NodeName());
    const TXMLNode newRoot = FXML->DocumentElement();
    for (TXMLNode c = SelectNode(nRoot, sXPath); c; c = c.NextSibling()) {
      if (!IsContentNode(c) || !SameText(c.NodeName(), name)) continue;
      if (!sUnique.isEmpty()) {
        const QString key = ReadNodeText(c, sUnique, QString());
        bool exists = false;
        // A node is skipped when an already copied node, found through sXPath from the new root,
        // holds the same key in its sUnique attribute.
        for (const auto &e : SelectNodes(newRoot, sXPath))
          if (const TXMLNode a = e.Attribute(sUnique); a && a.Text() == key) exists = true;
        if (exists) continue;
      }
      if (c.IsAttribute())
        WriteNodeAttribute(newRoot, c.NodeName(), c.Text());
      else
        newRoot.PugiNode().append_copy(c.PugiNode());
    }
  }
  return result;
}

// Writes the indented text; an empty document text gives false.
bool TXMLReader::SaveToFile(const QString &sFileName) { return SaveXMLText(XML(), sFileName); }

QString TXMLReader::XML() const { return FXML ? FXML->Xml() : QString(); }

void TXMLReader::SetXML(const QString &Value) {
  if (Value.isEmpty()) return;
  // Text that names an existing file loads that file; any other text is parsed as XML.
  if (ExistsAsFile(Value)) {
    LoadFromFile(Value);
    return;
  }
  FXML = CreateXMLDocument(QString(), QStringLiteral("UTF-8"));
  FLastError.clear();
  try {
    FXML->LoadXML(Value);
  } catch (const EXMLError &e) {
    // A parse failure leaves a declaration-only document and the reason in FLastError; no
    // exception leaves this method.
    FLastError = e.Message();
    ResetToProlog(FXML->Pugi(), QStringLiteral("UTF-8"));
  }
}

// Nil when there is no document or the document has no root.
TXMLNode TXMLReader::Root() const { return FXML ? FXML->DocumentElement() : TXMLNode(); }

int TXMLReader::NodeType(const TXMLNode &Node) const {
  // For an attribute: 3 when its value is non-empty, else 0. For a node: the type of its first
  // child, so an element with text gives 3, an empty element 0, and one starting with a child
  // element 1.
  if (Node.IsAttribute()) return Node.PugiAttribute().value()[0] ? 3 : 0;
  return Node.FirstChild().NodeType();
}

bool TXMLReader::NodeExists(const TXMLNode &Node, const QString &Key) const {
  if (Node.IsNil()) return false;
  // True for a leaf found at the path, or for an attribute of exactly that name.
  if (IsLeafNode(SelectNode(Node, Key))) return true;
  return !Node.Attribute(Key).IsNil();
}

TXMLNode TXMLReader::GetNode(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars) const {
  return SelectNode(Node, Query, Vars);
}

TXMLNodeList TXMLReader::GetNodes(const TXMLNode &Node, const QString &Query, const TXPathVars &Vars) const {
  return SelectNodes(Node, Query, Vars);
}

// Text is returned only for leaves, so an element with child elements gives an empty string.
QString TXMLReader::GetNodeText(const TXMLNode &Node) const { return IsLeafNode(Node) ? Node.Text() : QString(); }

QString TXMLReader::ReadString(const TXMLNode &Node, const QString &Key, const QString &Default) {
  const QString v = ReadNodeText(Node, Key, Default);
  // The callback sees the key and the value after Default has been applied.
  if (FOnRead) FOnRead(this, Key, v);
  return v;
}

int TXMLReader::ReadInteger(const TXMLNode &Node, const QString &Key, int Default) {
  // An empty default is passed, so the callback sees the text actually found, and Default is
  // applied only after conversion.
  return IntDef(ReadString(Node, Key, QString()), Default);
}

double TXMLReader::ReadFloat(const TXMLNode &Node, const QString &Key, double Default) {
  return FloatDef(ReadString(Node, Key, QString()), Default);
}

bool TXMLReader::ReadBoolean(const TXMLNode &Node, const QString &Key, bool Default) {
  return TextToBoolean(ReadString(Node, Key, QString()), Default);
}

TDateTime TXMLReader::ReadDateTime(const TXMLNode &Node, const QString &Key, TDateTime Default) {
  // The text goes to StrToDateTimeMaskDef with an empty mask, '/' as the date separator, ':' as
  // the time separator and Default.
  return StrToDateTimeMaskDef(ReadString(Node, Key, QString()), QString(), u'/', Default, u':');
}

QChar TXMLReader::ReadChar(const TXMLNode &Node, const QString &Key, QChar Default) {
  const QString s = ReadString(Node, Key, QString());
  // Only the first character counts; empty text gives Default.
  return s.isEmpty() ? Default : s[0];
}

int TXMLReader::ProcessNodes(const TXMLNodeList &Nodes, const TXMLProcessEvent &Process) {
  const TXMLNodeList copy = Nodes; // the callback may change the document or the list it came from
  int calls = 0;
  for (const auto &n : copy) {
    Process(this, n);
    ++calls;
  }
  // The count equals the number of nodes in the list, since each node gets exactly one call.
  return calls;
}

// ---- TXMLWriter

TXMLWriter::TXMLWriter(TComponent *AOwner) : TXMLReader(AOwner) {
  // A writer starts with a declaration-only document, so Root() stays nil until CreateRoot or a
  // load gives it a root.
  FXML = CreateXMLDocument(QString(), QStringLiteral("UTF-8"));
}

TXMLNode TXMLWriter::CreateRoot(const QString &RootName) {
  // Always a new root: a file that happens to bear the root's name is never loaded here.
  FXML = NewDocumentWithRoot(RootName);
  return FXML->DocumentElement();
}

TXMLNode AddChildList(const TXMLNode &Parent, const QString &Name, const TStrings *Strings, const QString &ItemName) {
  // The list element starts with an empty text node, so the serializer keeps it and its items
  // inline on one line. A null Strings gives an empty list element.
  TXMLNode list = AddChildElement(Parent, Name, QString());
  if (Strings)
    for (int i = 0; i < Strings->Count(); ++i) AddChildElement(list, ItemName, Strings->Strings(i));
  return list;
}

int WriteNodeAttributes(const TXMLNode &Node, const TStrings *List) {
  if (Node.IsNil() || !List) return 0;
  for (int i = 0; i < List->Count(); ++i) {
    const QString line = List->Strings(i);
    const qsizetype eq = line.indexOf(u'=');
    // Each line is split at its first '='. A line without '=' becomes an attribute with an empty
    // value. An invalid name throws and leaves the earlier attributes already written.
    WriteNodeAttribute(Node, eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
  }
  // The result is the number of lines, not the number of distinct attributes.
  return List->Count();
}

int ReadNodeAttributes(const TXMLNode &Node, TStrings *List, bool Append) {
  if (Node.IsNil() || !List) return 0;
  // Without attributes the list is only cleared, when Append is false.
  const TXMLNodeList attrs = Node.Attributes();
  if (attrs.empty()) {
    if (!Append) List->Clear();
    return 0;
  }
  // BeginUpdate and EndUpdate stay paired even when SetValues throws.
  List->BeginUpdate();
  try {
    if (!Append) List->Clear();
    for (const TXMLNode &a : attrs) List->SetValues(a.NodeName(), a.Text());
  } catch (...) {
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
  // With Append, the count includes the entries the list already had.
  return List->Count();
}

void TXMLReader::GetNodeTextList(const TXMLNode &n0, const QString &tag, TStrings &Result, const TXPathVars &Vars) const {
  // Result is cleared first, then gets the text of every matching node in document order.
  Result.Clear();
  for (const TXMLNode &n : GetNodes(n0, tag, Vars)) Result.Add(n.Text());
}

QChar ReadNodeChar(const TXMLNode &Node, const QString &Key, QChar Default) {
  const QString text = ReadNodeText(Node, Key, QString());
  if (text.isEmpty()) return Default;
  // Both "[[" and "/[" stand for '['; other text goes through DecodeCharCodes, and its first
  // character is used.
  if (text == QLatin1String("[[") || text == QLatin1String("/[")) return u'[';
  const QString decoded = DecodeCharCodes(text);
  return decoded.isEmpty() ? Default : decoded[0];
}
