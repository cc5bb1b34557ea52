// Command codes, code lists, commands and the memory commands of an instrument definition.
#include "ksCommon.h"

using namespace Qt::Literals::StringLiterals;

// Indexed by TksFormatType in GetFormats and compared without case with a Format's Type attribute.
const QStringList FormatTypeNames{u"All"_s, u"Delimited"_s, u"Fixed"_s, u"NMEA"_s, u"Kestrane"_s};

// The positions in this list are the values that StrToProtocol returns.
const QStringList ProtocolNames{u"NoProtocol"_s, u"Xmodem"_s,  u"XmodemCRC"_s, u"Xmodem1K"_s,  u"Xmodem1KG"_s,
                                u"Ymodem"_s,     u"YmodemG"_s, u"Zmodem"_s,    u"Kermit"_s,    u"Ascii"_s,
                                u"Binary"_s,     u"Kmodem"_s,  u"KmodemYQV"_s, u"KmodemKQW"_s, u"KmodemJWC"_s};

// The same names as the child elements from which TksLoggerCommands::Read takes its commands.
const QStringList LoggerCommandNames{u"List"_s, u"Download"_s, u"Rename"_s, u"Delete"_s, u"Clear"_s};

// Compared without case, so "ymodem" gives 5; an unknown name gives 0, the index of "NoProtocol".
int StrToProtocol(const QString &Text) {
  for (int i = 0; i < ProtocolNames.size(); ++i)
    if (SameText(ProtocolNames[i], Text)) return i;
  return 0;
}

QString DecodeCommandText(const QString &Text) {
  QString s = Text;
  // "[PAUSE]" in any case becomes "[16]" before the char codes are decoded, so both forms decode
  // the same way.
  if (s.contains(u"[PAUSE]"_s, Qt::CaseInsensitive)) s.replace(u"[PAUSE]"_s, u"[16]"_s, Qt::CaseInsensitive);
  return DecodeCharCodes(s);
}

// ---- TksCode

TksCode::TksCode(TComponent *AOwner) : TComponent(AOwner), FValues(std::make_unique<TStringList>()) {}

TksCode::~TksCode() = default;

// Every setter compares first, text without case, and clears FInherited only on a real change;
// setting "abc" on a code holding "ABC" changes nothing.
void TksCode::SetCode(const QString &Value) {
  if (SameText(Value, FCode)) return;
  FCode = Value;
  FInherited = false;
}

void TksCode::SetValues(const TStrings *Value) {
  // Compared as comma text; a null Value clears the values.
  const QString newText = Value ? Value->CommaText() : QString();
  if (SameText(newText, FValues->CommaText())) return;
  if (Value)
    FValues->Assign(*Value);
  else
    FValues->Clear();
  FInherited = false;
}

void TksCode::SetDescription(const QString &Value) {
  if (SameText(Value, FDescription)) return;
  FDescription = Value;
  FInherited = false;
}

void TksCode::SetFormat(const QString &Value) {
  if (SameText(Value, FFormat)) return;
  FFormat = Value;
  FInherited = false;
}

void TksCode::SetDataType(TNMEADataType Value) {
  if (Value == FDataType) return;
  FDataType = Value;
  FInherited = false;
}

void TksCode::SetUser(bool Value) {
  if (Value == FUser) return;
  FUser = Value;
  FInherited = false;
}

void TksCode::SetExample(const QString &Value) {
  if (SameText(Value, FExample)) return;
  FExample = Value;
  FInherited = false;
}

// A name=value line gives its value and a plain line gives itself: "Baud=9600" and "9600" both
// give "9600". An index out of range gives empty text.
QString TksCode::GetValue(int Index) const {
  if (!FValues || Index < 0 || Index >= FValues->Count()) return QString();
  const QString line = FValues->Strings(Index);
  return line.contains(FValues->NameValueSeparator()) ? FValues->ValueFromIndex(Index) : line;
}

// Only fields that are set are written, and DataType only when it is not ntUnknown. Each value
// becomes an Option element with a Name only for a name=value line, so "Baud=9600" gives
// Name="Baud" Value="9600".
TXMLNode TksCode::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  WriteNodeAttribute(Node, u"Code"_s, EncodeCharCodes(FCode));
  if (FDataType != ntUnknown) WriteNodeAttribute(Node, u"DataType"_s, NMEADataTypeNames[FDataType].toString());
  if (!FDescription.isEmpty()) WriteNodeAttribute(Node, u"Description"_s, FDescription);
  if (!FFormat.isEmpty()) WriteNodeAttribute(Node, u"Format"_s, FFormat);
  if (!FExample.isEmpty()) WriteNodeAttribute(Node, u"Example"_s, FExample);
  if (FUser) WriteNodeAttribute(Node, u"User"_s, u"Yes"_s);
  for (int i = 0; i < FValues->Count(); ++i) {
    const TXMLNode option = InsertChildElement(Node, u"Option"_s);
    const QString line = FValues->Strings(i);
    if (line.contains(FValues->NameValueSeparator())) WriteNodeAttribute(option, u"Name"_s, FValues->Names(i));
    WriteNodeAttribute(option, u"Value"_s, EncodeCharCodes(GetValue(i)));
  }
  return Node;
}

TXMLNode TksCode::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // The Code attribute comes first, and Command is used when Code is empty.
  QString code = ReadNodeText(Node, u"Code"_s, QString());
  if (code.isEmpty()) code = ReadNodeText(Node, u"Command"_s, QString());
  SetCode(DecodeCommandText(code));
  // Absent optional attributes keep the current values, but a missing DataType resets the type to
  // the one named "Text".
  SetDescription(ReadNodeText(Node, u"Description"_s, FDescription));
  SetFormat(ReadNodeText(Node, u"Format"_s, FFormat));
  SetExample(ReadNodeText(Node, u"Example"_s, FExample));
  SetUser(ReadNodeBoolean(Node, u"User"_s, FUser));
  SetDataType(StrToNMEADataType(ReadNodeText(Node, u"DataType"_s, u"Text"_s)));

  TStringList values;
  TSysCharSet delimiters{u',', u';'};
  // A Values attribute, split on ',' and ';', takes precedence; Option children are read only when
  // it gives nothing.
  SplitText(DecodeCharCodes(ReadNodeText(Node, u"Values"_s, QString())), &values, delimiters);
  if (values.Count() == 0)
    for (const TXMLNode &option : SelectNodes(Node, u"./Option"_s)) {
      QString line = ReadNodeText(option, u"Name"_s, QString()).trimmed() + u'=' +
                     DecodeCharCodes(ReadNodeText(option, u"Value"_s, QString()).trimmed());
      // Trimming '=' means an Option without a Name gives "=9600", which becomes "9600", and one
      // without a Value gives "Baud".
      values.Add(TrimChars(line, u"="_s));
    }
  SetValues(&values);
  return Node;
}

void TksCode::Assign(const TObject *Source) {
  const auto *code = dynamic_cast<const TksCode *>(Source);
  // Only another TksCode can be assigned; assigning a code to itself does nothing.
  if (!code) throw EConvertError(u"Cannot assign to a TksCode"_s);
  if (code == this) return;
  SetCode(code->FCode);
  SetDataType(code->FDataType);
  SetFormat(code->FFormat);
  SetDescription(code->FDescription);
  SetExample(code->FExample);
  SetUser(code->FUser);
  // Values are copied directly, so unlike the other fields they never clear FInherited.
  FValues->Assign(*code->FValues);
}

// ---- TksCodeList

TksCodeList::TksCodeList(TComponent *AOwner) : TComponentStringList(true), FOwner(AOwner) {
  // Sorted with duplicates ignored, so each code text has one line.
  SetSorted(true);
  SetDuplicates(dupIgnore);
}

TksCode *TksCodeList::Add(const QString &Code, TksCodeClass CodeClass) {
  // An existing code is returned. Otherwise CodeClass, when given, makes the new code for FOwner.
  const int i = IndexOf(Code);
  if (i >= 0)
    if (auto *code = dynamic_cast<TksCode *>(Objects(i))) return code;
  TksCode *code = CodeClass ? CodeClass(FOwner) : new TksCode(FOwner);
  AddObject(Code, code);
  return code;
}

TObject *TksCodeList::CheckCode(const QString &Code, TObject *AObject) {
  // A null object is replaced by a new TksCode; any object that is not a TksCode is refused with
  // EListError.
  if (!AObject) return new TksCode(FOwner);
  if (!dynamic_cast<TksCode *>(AObject)) throw EListError(u"Cannot add \"%1\" to Code List"_s.arg(Code));
  return AObject;
}

int TksCodeList::AddObject(const QString &Code, TObject *AObject) {
  TObject *object = CheckCode(Code, AObject);
  // The count taken before adding tells whether the code was new; an object passed in is left as
  // it is.
  const int count = Count();
  const int i = TComponentStringList::AddObject(Code, object);
  // A duplicate was ignored: the object made here for it is not kept.
  if (Count() == count && object != AObject) delete object;
  return i;
}

void TksCodeList::InsertObject(int Index, const QString &Code, TObject *AObject) {
  // Runs the same check as AddObject, with no duplicate handling.
  TComponentStringList::InsertObject(Index, Code, CheckCode(Code, AObject));
}

TksCode *TksCodeList::GetItem(const QString &Code) const {
  const int i = IndexOf(Code);
  return i < 0 ? nullptr : dynamic_cast<TksCode *>(Objects(i));
}

void TksCodeList::SetItem(const QString &Code, const TksCode *AObject) {
  // A missing code is added first. A null AObject then reaches Assign, which throws EConvertError.
  TksCode *code = GetItem(Code);
  if (!code) {
    code = new TksCode(FOwner);
    AddObject(Code, code);
  }
  code->Assign(AObject);
}

QString TksCodeList::Get(int Index) const {
  // A code shows its Code text, another component its Name, and anything else the stored string.
  TObject *object = Index >= 0 && Index < Count() ? Objects(Index) : nullptr;
  if (auto *code = dynamic_cast<TksCode *>(object)) return code->Code();
  if (auto *component = dynamic_cast<TComponent *>(object)) return component->Name();
  return TComponentStringList::Get(Index);
}

// ---- TksCommand and TksLoggerCommands

void TksCommand::Assign(const QString &sCommand, const QString &sMessage, bool bContinuous) {
  Command = sCommand;
  Message = sMessage;
  Continuous = bContinuous;
}

bool TksCommand::Read(const TXMLNode &Node) {
  // A nil node clears the command, which then reads as empty.
  if (Node.IsNil()) {
    Assign(QString(), QString(), false);
    return false;
  }
  QString command = ReadNodeText(Node, u"Command"_s, QString());
  // The Command attribute comes first, and Put is used when it is empty. The result tells whether
  // anything was set.
  if (command.isEmpty()) command = ReadNodeText(Node, u"Put"_s, QString());
  Command = DecodeCommandText(command);
  Message = DecodeCharCodes(ReadNodeText(Node, u"Message"_s, QString()));
  Continuous = ReadNodeBoolean(Node, u"Continuous"_s, false);
  return !Command.isEmpty() || !Message.isEmpty() || Continuous;
}

bool TksCommand::Write(const TXMLNode &Node) const {
  if (Node.IsNil()) return false;
  // Only fields that are set are written; the result is true for any node that is not nil.
  if (!Command.isEmpty()) WriteNodeAttribute(Node, u"Command"_s, EncodeCharCodes(Command));
  if (!Message.isEmpty()) WriteNodeAttribute(Node, u"Message"_s, EncodeCharCodes(Message));
  if (Continuous) WriteNodeAttribute(Node, u"Continuous"_s, u"Yes"_s);
  return true;
}

bool TksLoggerCommands::Read(const TXMLNode &Node) {
  *this = TksLoggerCommands();
  // The reset happens first, so nothing from an earlier read remains when the node is nil or a
  // child is missing.
  if (Node.IsNil()) return false;
  auto child = [&](const QString &Name) { return SelectNode(Node, u"./"_s + Name); };
  List.Read(child(u"List"_s));
  Clear.Read(child(u"Clear"_s));
  Delete.Read(child(u"Delete"_s));
  Rename.Read(child(u"Rename"_s));
  Download.Read(child(u"Download"_s));
  // Protocol, extension, split and sync settings come from the Download child; filter and folder
  // settings come from List.
  const TXMLNode download = child(u"Download"_s);
  Protocol = ReadNodeText(download, u"Protocol"_s, QString());
  DefaultExt = ReadNodeText(download, u"DefaultExt"_s, QString());
  SplitFiles = ReadNodeBoolean(download, u"SplitFiles"_s, false);
  Sync = ReadNodeBoolean(download, u"Sync"_s, false);
  const TXMLNode list = child(u"List"_s);
  Filter = ReadNodeText(list, u"Filter"_s, QString());
  ChDir = ReadNodeText(list, u"ChDir"_s, QString());
  Directories = ReadNodeBoolean(list, u"Directories"_s, false);
  return true;
}
