/*
 * Loads simulator profiles from an XML file with pugixml. LoadSimProfile finds the Simulator
 * element by name and first takes prompt, separator and interrupt from the instrument's entry in a
 * catalog file. It then lets the profile's own attributes override them, and reads its commands
 * and an optional stream. Escapes in prompts, replies and delimiters are decoded by
 * DecodeSimEscapes. TSimProfile also finds commands by code or name and decides which ones a
 * profile refuses.
 */
#include "SimProfile.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

#ifndef QUILLET_SIM_SOURCE_DIR
#define QUILLET_SIM_SOURCE_DIR ""
#endif
#ifndef QUILLET_CATALOG_SOURCE_DIR
#define QUILLET_CATALOG_SOURCE_DIR ""
#endif

using namespace Qt::StringLiterals;

namespace {
// The file next to the executable is preferred when an application object exists and the file is
// there; otherwise the source-directory path is returned unchecked.
QString BesideProgramOr(const QString &Name, const QString &SourceDir) {
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + Name;
    if (QFileInfo::exists(beside)) return beside;
  }
  return SourceDir + u'/' + Name;
}

QString Attr(const pugi::xml_node &Node, const char *Name, const QString &Default = QString()) {
  const pugi::xml_attribute a = Node.attribute(Name);
  return a ? QString::fromUtf8(a.value()) : Default;
}
// "Yes" or "True" in any case, or "1", are true; any other present value, even "No" or an empty
// one, is false; only a missing attribute gives Default.
bool YesAttr(const pugi::xml_node &Node, const char *Name, bool Default) {
  const pugi::xml_attribute a = Node.attribute(Name);
  if (!a) return Default;
  const QString v = QString::fromUtf8(a.value());
  return v.compare(u"Yes"_s, Qt::CaseInsensitive) == 0 || v == u"1"_s || v.compare(u"True"_s, Qt::CaseInsensitive) == 0;
}
// A comma is read as a decimal point, so "2,5" gives 2.5; a missing or unparsable value gives
// Default.
double NumAttr(const pugi::xml_node &Node, const char *Name, double Default) {
  bool ok = false;
  const double v = Attr(Node, Name).replace(u',', u'.').toDouble(&ok);
  return ok ? v : Default;
}
bool SameName(const char *A, const QString &B) { return QString::fromUtf8(A).compare(B, Qt::CaseInsensitive) == 0; }

pugi::xml_node FindNamed(const pugi::xml_node &Root, const char *Element, const QString &Name) {
  // Returns the first element whose Name matches case-insensitively.
  for (pugi::xml_node n : Root.children(Element))
    if (SameName(n.attribute("Name").value(), Name)) return n;
  return {};
}

// An element of an instrument's definition: its own, else what it inherits, else its series'.
pugi::xml_node CatalogElement(const pugi::xml_node &Root, const QString &Instrument, const char *Element,
                              int Depth = 0) {
  // Inheritance is followed at most nine levels, Depth 0 to 8, so a cycle ends with nothing found.
  // An inherited definition, and through the recursion its series, is tried before this
  // instrument's own series.
  const pugi::xml_node inst = FindNamed(Root, "Instrument", Instrument);
  if (!inst || Depth > 8) return {};
  if (pugi::xml_node own = inst.child(Element)) return own;
  if (pugi::xml_node from = inst.child("Inherit"))
    if (pugi::xml_node got = CatalogElement(Root, QString::fromUtf8(from.text().get()), Element, Depth + 1)) return got;
  if (pugi::xml_node series = FindNamed(Root, "Series", Attr(inst, "Series"))) return series.child(Element);
  return {};
}

bool ApplyCatalog(TSimProfile &P, const QString &CatalogFile, QString &Error) {
  pugi::xml_document doc;
  if (!doc.load_file(QFile::encodeName(CatalogFile).constData())) {
    Error = u"Cannot read the catalog \"%1\""_s.arg(CatalogFile);
    return false;
  }
  const pugi::xml_node root = doc.document_element();
  if (!FindNamed(root, "Instrument", P.Instrument)) {
    Error = u"Instrument \"%1\" is not in the catalog \"%2\""_s.arg(P.Instrument, CatalogFile);
    return false;
  }
  // The profile's current values are the defaults, so missing catalog attributes keep them; the
  // prompt is decoded but the separator is not.
  if (pugi::xml_node config = CatalogElement(root, P.Instrument, "Config")) {
    P.Prompt = DecodeSimEscapes(Attr(config, "Prompt", P.Prompt));
    P.Separator = Attr(config, "Separator", P.Separator);
  }
  if (pugi::xml_node interrupt = CatalogElement(root, P.Instrument, "Interrupt"))
    P.Interrupt = Attr(interrupt, "Command", P.Interrupt);
  return true;
}

TSimStreamFormat FormatOf(const QString &Text) {
  if (Text.compare(u"FixedWidth"_s, Qt::CaseInsensitive) == 0) return TSimStreamFormat::FixedWidth;
  if (Text.compare(u"NMEA"_s, Qt::CaseInsensitive) == 0) return TSimStreamFormat::NMEA;
  // Any other text, an empty one included, is taken as Delimited.
  return TSimStreamFormat::Delimited;
}

void ReadStream(const pugi::xml_node &S, TSimStream &Stream) {
  Stream.Format = FormatOf(Attr(S, "Format"));
  Stream.IntervalMs = int(NumAttr(S, "Interval", Stream.IntervalMs));
  Stream.Delimiter = DecodeSimEscapes(Attr(S, "Delimiter", Stream.Delimiter));
  Stream.Prefix = DecodeSimEscapes(Attr(S, "Prefix"));
  // Streaming starts on its own only when Start is "Always".
  Stream.Always = Attr(S, "Start").compare(u"Always"_s, Qt::CaseInsensitive) == 0;
  for (pugi::xml_node c : S.children("Column")) {
    TSimColumn col;
    col.Name = Attr(c, "Name");
    col.Start = NumAttr(c, "Start", 0);
    col.Step = NumAttr(c, "Step", 0);
    col.Decimals = int(NumAttr(c, "Decimals", col.Decimals));
    col.Width = int(NumAttr(c, "Width", col.Width));
    col.Cycle = int(NumAttr(c, "Cycle", 0));
    Stream.Columns << col;
  }
  for (pugi::xml_node s : S.children("Sentence")) {
    TSimSentence sen;
    sen.Talker = Attr(s, "Talker", sen.Talker);
    sen.Type = Attr(s, "Type", sen.Type).toUpper();
    sen.Latitude = NumAttr(s, "Latitude", 0);
    sen.Longitude = NumAttr(s, "Longitude", 0);
    sen.Quality = int(NumAttr(s, "Quality", sen.Quality));
    sen.Satellites = int(NumAttr(s, "Satellites", sen.Satellites));
    sen.Hdop = NumAttr(s, "HDOP", sen.Hdop);
    sen.Altitude = NumAttr(s, "Altitude", 0);
    sen.Geoid = NumAttr(s, "Geoid", 0);
    Stream.Sentences << sen;
  }
}
} // namespace

// Codes are searched before names, so a code wins over another command's equal name; empty names
// never match.
const TSimCommand *TSimProfile::FindCommand(const QString &CodeOrName) const {
  for (const TSimCommand &c : Commands)
    if (c.Code.compare(CodeOrName, Qt::CaseInsensitive) == 0) return &c;
  for (const TSimCommand &c : Commands)
    if (!c.Name.isEmpty() && c.Name.compare(CodeOrName, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

bool TSimProfile::Refused(const TSimCommand &Command, const QString &Args) const {
  static const QStringList acting{u"download"_s, u"clear"_s, u"delete"_s, u"chdir"_s,
                                  u"run"_s,      u"stop"_s,  u"exec"_s,   u"drop"_s};
  for (const QString &r : Refuses) {
    if (r.compare(u"Queries"_s, Qt::CaseInsensitive) == 0) {
      // "Queries" refuses a command sent without arguments unless its action is one of the acting
      // ones: a "Get" action with no arguments is refused, the same with arguments is not. Other
      // entries refuse by code or name.
      if (Args.isEmpty() && !acting.contains(Command.Action.toLower())) return true;
    } else if (r.compare(Command.Code, Qt::CaseInsensitive) == 0 ||
               (!Command.Name.isEmpty() && r.compare(Command.Name, Qt::CaseInsensitive) == 0)) {
      return true;
    }
  }
  return false;
}

TSimCommand *TSimProfile::FindCommand(const QString &CodeOrName) {
  // through the list's own non-const access, so a copied profile is not changed with this one
  const TSimCommand *c = std::as_const(*this).FindCommand(CodeOrName);
  // The non-const index makes a shared list detach first, so the pointer returned refers to this
  // profile's own copy.
  return c ? &Commands[c - Commands.constData()] : nullptr;
}

QString DefaultSimProfilesFile() { return BesideProgramOr(u"SimInstruments.xml"_s, QUILLET_SIM_SOURCE_DIR); }
QString DefaultSimCatalogFile() { return BesideProgramOr(u"Kestrane_Instruments.xml"_s, QUILLET_CATALOG_SOURCE_DIR); }

// Handles \r, \n, \t and \xHH with two hex digits; any other escaped character stands for itself,
// so a doubled backslash gives one, and a lone trailing backslash is kept.
QString DecodeSimEscapes(const QString &Text) {
  QString out;
  out.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (c != u'\\' || i + 1 >= Text.size()) {
      out += c;
      continue;
    }
    const QChar e = Text[++i];
    if (e == u'r')
      out += u'\r';
    else if (e == u'n')
      out += u'\n';
    else if (e == u't')
      out += u'\t';
    else if (e == u'x' && i + 2 < Text.size()) {
      bool ok = false;
      const int v = Text.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out += QChar(v);
        i += 2;
      } else {
        // Digits that are not hex keep "\x" literally and are then read as ordinary text.
        out += u"\\x"_s;
      }
    } else
      out += e;
  }
  return out;
}

bool LoadSimProfile(const QString &Name, TSimProfile &Profile, QString &Error, QString ProfilesFile,
                    QString CatalogFile) {
  // Empty paths take the default files beside the program or in the source tree.
  if (ProfilesFile.isEmpty()) ProfilesFile = DefaultSimProfilesFile();
  if (CatalogFile.isEmpty()) CatalogFile = DefaultSimCatalogFile();
  pugi::xml_document doc;
  if (const pugi::xml_parse_result r = doc.load_file(QFile::encodeName(ProfilesFile).constData()); !r) {
    Error = u"Cannot read the simulator profiles \"%1\": %2"_s.arg(ProfilesFile, QString::fromUtf8(r.description()));
    return false;
  }
  const pugi::xml_node node = FindNamed(doc.document_element(), "Simulator", Name);
  if (!node) {
    Error = u"No simulator profile \"%1\" in \"%2\""_s.arg(Name, ProfilesFile);
    return false;
  }
  TSimProfile p;
  p.Name = Attr(node, "Name");
  p.Instrument = Attr(node, "Instrument");
  if (!p.Instrument.isEmpty() && !ApplyCatalog(p, CatalogFile, Error)) return false;
  // Without a catalog instrument no interrupt is kept from the defaults; the profile can still set
  // one below.
  if (p.Instrument.isEmpty()) p.Interrupt.clear();
  // The profile's own settings override the catalog's.
  p.Prompt = DecodeSimEscapes(Attr(node, "Prompt", p.Prompt));
  p.Separator = Attr(node, "Separator", p.Separator);
  p.Interrupt = Attr(node, "Interrupt", p.Interrupt);
  p.Echo = YesAttr(node, "Echo", p.Echo);
  p.Ack = YesAttr(node, "Ack", p.Ack);
  // A profile with no interrupt command defaults to awake.
  p.Awake = YesAttr(node, "Awake", p.Awake || p.Interrupt.isEmpty());
  p.ReplyDelayMs = int(NumAttr(node, "ReplyDelay", p.ReplyDelayMs));
  // WakeAfter is raised to at least 1.
  p.WakeAfter = std::max(1, int(NumAttr(node, "WakeAfter", p.WakeAfter)));
  p.WakeDelayMs = int(NumAttr(node, "WakeDelay", p.WakeDelayMs));
  p.WakeReply = Attr(node, "WakeReply", p.WakeReply);
  p.Address = int(NumAttr(node, "Address", p.Address));
  p.Unknown = DecodeSimEscapes(Attr(node, "Unknown", p.Unknown));
  p.Refuses = Attr(node, "Refuses").split(u',', Qt::SkipEmptyParts);
  for (QString &r : p.Refuses)
    r = r.trimmed();
  p.Families = Attr(node, "Families").split(u',', Qt::SkipEmptyParts);
  for (QString &f : p.Families)
    f = f.trimmed();
  p.ListForm = Attr(node, "ListForm", p.ListForm);
  p.Protocol = Attr(node, "Protocol", p.Protocol);
  p.Folders = YesAttr(node, "Folders", p.Folders);
  for (pugi::xml_node c : node.children("Command")) {
    TSimCommand cmd;
    cmd.Code = Attr(c, "Code");
    cmd.Name = Attr(c, "Name");
    cmd.Action = Attr(c, "Action");
    cmd.Reply = DecodeSimEscapes(Attr(c, "Reply"));
    // HasValue is set by the attribute's presence, so Value="" still counts as a value.
    cmd.HasValue = bool(c.attribute("Value"));
    cmd.Value = Attr(c, "Value");
    cmd.ReadOnly = YesAttr(c, "ReadOnly", false);
    cmd.Exec = Attr(c, "Exec").split(u' ', Qt::SkipEmptyParts);
    // One command without a Code fails the whole load; Profile is assigned only at the end, so it
    // is unchanged after any failure.
    if (cmd.Code.isEmpty()) {
      Error = u"A command without a Code in profile \"%1\" of \"%2\""_s.arg(p.Name, ProfilesFile);
      return false;
    }
    p.Commands << cmd;
  }
  if (pugi::xml_node s = node.child("Stream")) {
    p.HasStream = true;
    ReadStream(s, p.Stream);
    // An interval of 0 or less is rejected, as is a fractional one below 1 ms, which the int cast
    // turns into 0.
    if (p.Stream.IntervalMs <= 0) {
      Error = u"The stream of profile \"%1\" needs an Interval above 0 ms"_s.arg(p.Name);
      return false;
    }
  }
  Profile = std::move(p);
  return true;
}

QStringList SimProfileNames(QString ProfilesFile) {
  if (ProfilesFile.isEmpty()) ProfilesFile = DefaultSimProfilesFile();
  QStringList names;
  pugi::xml_document doc;
  // An unreadable file gives an empty list, with no error reported.
  if (doc.load_file(QFile::encodeName(ProfilesFile).constData()))
    for (pugi::xml_node n : doc.document_element().children("Simulator"))
      names << Attr(n, "Name");
  return names;
}
