// The configuration pages of an instrument: groups, inputs, grids and modes, read from and
// written back to its catalog definition.
#include "ksCommon.h"
#include "tqControls.h"
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {
// Every element makes an item of its own. Looking items up by name would join an unnamed
// element to an earlier item (whose line text is its command), losing the element.
template <class T> T *AddItem(TksCodeList *List, const QString &Name) {
  // The item gets the list's owner as its component owner and is stored under Name as given. Name
  // may be empty or repeat an earlier name, because TksConfigList and TksConfigPages both accept
  // duplicates.
  auto *item = new T(List->Owner());
  List->AddObject(Name, item);
  return item;
}

// Only what the definition needs: no empty command, no data type equal to the reading default.
TXMLNode TidyCodeValues(const TXMLNode &Node) {
  // Code is read with "-" as its default, so a missing attribute reads as non-empty and is left
  // alone. Only a Code attribute that is present with empty text is removed.
  if (ReadNodeAttribute(Node, u"Code"_s, u"-"_s).isEmpty()) RemoveNodeAttribute(Node, u"Code"_s);
  // DataType is dropped only when it equals Text, compared without regard to case.
  if (SameText(ReadNodeAttribute(Node, u"DataType"_s, QString()), u"Text"_s)) RemoveNodeAttribute(Node, u"DataType"_s);
  return Node;
}

// This always throws, so a caller never goes on with a null item. The message carries the place
// the element was met and the element's name.
void InvalidInputType(const char *Where, const QString &Name) {
  throw Exception(u"%1: Invalid Input Type \"%2\""_s.arg(QLatin1StringView(Where), Name));
}
} // namespace

// ---- TksConfigCode

TXMLNode TksConfigCode::SaveToXML(const TXMLNode &Node) {
  // A nil node is handed back untouched. Every load and save in this file checks this before it
  // touches any attribute.
  if (Node.IsNil()) return Node;
  // Name is written only when set, before the base class adds its attributes. TidyCodeValues then
  // strips an empty Code and a Text DataType from the finished element.
  if (!FCodeName.isEmpty()) WriteNodeAttribute(Node, u"Name"_s, FCodeName);
  return TidyCodeValues(TksCode::SaveToXML(Node));
}

TXMLNode TksConfigCode::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // The current name is the default, so an element without Name keeps the name the item already
  // had.
  FCodeName = ReadNodeText(Node, u"Name"_s, FCodeName);
  return TksCode::LoadFromXML(Node);
}

// ---- TksConfigMode

TXMLNode TksConfigMode::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // The shared code attributes come first. Delay and Prompt are written only when positive or
  // non-empty, which matches the 0 and empty defaults that LoadFromXML falls back to.
  TksConfigCode::SaveToXML(Node);
  if (FDelay > 0) WriteNodeAttributeInteger(Node, u"Delay"_s, FDelay);
  if (!FPrompt.isEmpty()) WriteNodeAttribute(Node, u"Prompt"_s, FPrompt);
  return Node;
}

TXMLNode TksConfigMode::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  TksConfigCode::LoadFromXML(Node);
  FDelay = ReadNodeInteger(Node, u"Delay"_s, 0);
  FPrompt = ReadNodeText(Node, u"Prompt"_s, QString());
  return Node;
}

// ---- TksConfigControl

QWidget *TksConfigControl::Control() const { return FControl.data(); }

// The linked widget is what FindInput compares against when it maps a control back to its input.
void TksConfigControl::SetControl(QWidget *Value) { FControl = Value; }

void TksConfigControl::LoadControlValues(const TXMLNode &Node) {
  FCodeName = ReadNodeText(Node, u"Name"_s, FCodeName);
  // Missing sizes read as MissingValue and a missing padding as 0. SaveControlValues writes each
  // of them only when positive.
  FHeight = ReadNodeInteger(Node, u"Height"_s, MissingValue);
  FWidth = ReadNodeInteger(Node, u"Width"_s, MissingValue);
  FPadding = ReadNodeInteger(Node, u"Padding"_s, 0);
}

void TksConfigControl::SaveControlValues(const TXMLNode &Node) {
  if (!FCodeName.isEmpty()) WriteNodeAttribute(Node, u"Name"_s, FCodeName);
  if (FHeight > 0) WriteNodeAttributeInteger(Node, u"Height"_s, FHeight);
  if (FWidth > 0) WriteNodeAttributeInteger(Node, u"Width"_s, FWidth);
  if (FPadding > 0) WriteNodeAttributeInteger(Node, u"Padding"_s, FPadding);
}

TXMLNode TksConfigControl::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // The layout attributes go in before the base code attributes, and the tidy step then runs over
  // the whole element.
  SaveControlValues(Node);
  return TidyCodeValues(TksCode::SaveToXML(Node));
}

TXMLNode TksConfigControl::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  LoadControlValues(Node);
  return TksCode::LoadFromXML(Node);
}

// ---- TCustomConfigInput

void TCustomConfigInput::LoadInput(const TXMLNode &Node, const QString &TypeDefault) {
  // The layout values and the base code attributes are read first. SetCode below then replaces
  // whatever command the base reading left.
  LoadControlValues(Node);
  TksCode::LoadFromXML(Node);
  // TypeDefault applies only when the element has no Type attribute. Callers pass the element
  // name, "Input" for grid columns, or "Complex".
  FInputType = StrToInputType(ReadNodeText(Node, u"Type"_s, TypeDefault));
  FGet = DecodeCommandText(ReadNodeText(Node, u"Get"_s, QString()));
  QString put = ReadNodeText(Node, u"Put"_s, QString());
  // Put wins over Command. An element with only Command still gets its command, and SaveInput
  // writes it back as Put.
  if (put.isEmpty()) put = ReadNodeText(Node, u"Command"_s, QString());
  SetCode(DecodeCommandText(put));
  // Parameter and Separator keep their current values when the element lacks them.
  FParameter = ReadNodeInteger(Node, u"Parameter"_s, FParameter);
  FSeparator = ReadNodeText(Node, u"Separator"_s, FSeparator);
}

void TCustomConfigInput::SaveInput(const TXMLNode &Node) {
  // ksInput is left out. On reading, a missing Type falls back to the default the caller gives,
  // such as the element name "Input".
  if (FInputType != ksInput) WriteNodeAttribute(Node, u"Type"_s, InputTypeNames.value(FInputType));
  // Put and Get are written through EncodeCharCodes, and LoadInput passes them through
  // DecodeCommandText again.
  if (!Code().isEmpty()) WriteNodeAttribute(Node, u"Put"_s, EncodeCharCodes(Code()));
  if (!FGet.isEmpty()) WriteNodeAttribute(Node, u"Get"_s, EncodeCharCodes(FGet));
  if (FParameter > 0) WriteNodeAttributeInteger(Node, u"Parameter"_s, FParameter);
  if (!FSeparator.isEmpty()) WriteNodeAttribute(Node, u"Separator"_s, FSeparator);
  SaveControlValues(Node);
  // The base also writes the command as Code. After the tidy step, the line below removes Code
  // outright, so the command appears only once, as Put.
  TidyCodeValues(TksCode::SaveToXML(Node));
  RemoveNodeAttribute(Node, u"Code"_s); // the command went out as Put
}

TXMLNode TCustomConfigInput::SaveToXML(const TXMLNode &Node) {
  if (!Node.IsNil()) SaveInput(Node);
  return Node;
}

TXMLNode TCustomConfigInput::LoadFromXML(const TXMLNode &Node) {
  // The element's own name is the type default, so an element named after its input type needs no
  // Type attribute.
  if (!Node.IsNil()) LoadInput(Node, GetNodeName(Node));
  return Node;
}

// ---- TksConfigInput

TXMLNode TksConfigInput::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  SaveInput(Node);
  if (!FDefault.isEmpty()) WriteNodeAttribute(Node, u"Default"_s, FDefault);
  if (!FUnits.isEmpty()) WriteNodeAttribute(Node, u"Units"_s, FUnits);
  if (!FConfirmation.isEmpty()) WriteNodeAttribute(Node, u"Confirmation"_s, FConfirmation);
  WriteNodeAttributeFloat(Node, u"Minimum"_s, FMinimum);
  WriteNodeAttributeFloat(Node, u"Maximum"_s, FMaximum);
  return Node;
}

TXMLNode TksConfigInput::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  LoadInput(Node, GetNodeName(Node));
  FDefault = ReadNodeText(Node, u"Default"_s, QString());
  FUnits = ReadNodeText(Node, u"Units"_s, QString());
  FConfirmation = ReadNodeText(Node, u"Confirmation"_s, QString());
  FMinimum = ReadNodeFloat(Node, u"Minimum"_s, MissingValue);
  FMaximum = ReadNodeFloat(Node, u"Maximum"_s, MissingValue);
  // This runs after LoadInput. It only fills a description that is still empty, using the
  // confirmation text.
  if (Description().isEmpty() && !FConfirmation.isEmpty()) SetDescription(FConfirmation);
  return Node;
}

// ---- TksConfigComplex

TXMLNode TksConfigComplex::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  SaveInput(Node);
  // Type is written after SaveInput. That way the complex type text overwrites the input type name
  // that SaveInput wrote for ksComplex.
  WriteNodeAttribute(Node, u"Type"_s, FComplexType);
  return Node;
}

TXMLNode TksConfigComplex::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // SaveItems writes the element under this same name again. A missing Type falls back to it, so a
  // Calibration element without Type gets the complex type Calibration.
  FElementName = GetNodeName(Node);
  FComplexType = ReadNodeText(Node, u"Type"_s, FElementName);
  // The whole element is kept as XML text.
  FXML = Node.Xml();
  // Read as a complex input without writing the type into the caller's document, so that a
  // second reading of the same catalog still finds the element's own type.
  LoadInput(Node, u"Complex"_s);
  // Whatever type text was read, the item is marked as a complex input.
  SetInputType(ksComplex);
  // An unnamed complex element is named after its element, e.g. Sampling.
  if (FCodeName.isEmpty()) FCodeName = FElementName;
  return Node;
}

// ---- TksConfigList

TksConfigList::TksConfigList(TComponent *AOwner) : TksCodeList(AOwner) {
  // Items stay in document order and repeated names are accepted, so that each element becomes an
  // item of its own.
  SetSorted(false);
  SetDuplicates(dupAccept);
}

TksConfigCode *TksConfigList::GetItem(int Index) const {
  // An out-of-range index and an object of another class both give null, and callers skip null
  // items.
  if (Index < 0 || Index >= Count()) return nullptr;
  return dynamic_cast<TksConfigCode *>(Objects(Index));
}

// ---- TCustomConfigGroup

TCustomConfigGroup::TCustomConfigGroup(TComponent *AOwner)
    : TksConfigControl(AOwner), FItems(std::make_unique<TksConfigList>(this)) {}

TCustomConfigGroup::~TCustomConfigGroup() {
  // The items are owned by this component too; the list lets go of them first.
  FItems->Clear();
}

// The search goes depth first in item order. Nested groups, grids included, are searched before
// later items, and the first input linked to Control wins. Grid columns are TCustomConfigInput
// items, not TksConfigInput, so they are never returned.
TksConfigInput *TCustomConfigGroup::FindInput(const QWidget *Control) const {
  if (!Control) return nullptr;
  for (int i = 0; i < FItems->Count(); ++i) {
    TksConfigCode *item = FItems->GetItem(i);
    if (auto *group = dynamic_cast<TCustomConfigGroup *>(item)) {
      if (TksConfigInput *found = group->FindInput(Control)) return found;
    } else if (auto *input = dynamic_cast<TksConfigInput *>(item)) {
      if (input->Control() == Control) return input;
    }
  }
  return nullptr;
}

TXMLNode TCustomConfigGroup::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  LoadControlValues(Node);
  TksCode::LoadFromXML(Node);
  // Any Arrange other than Vertical (case ignored), including a missing one, means horizontal.
  FVertical = SameText(ReadNodeText(Node, u"Arrange"_s, u"Horizontal"_s), u"Vertical"_s);
  for (const TXMLNode &child : Node.ChildNodes()) {
    if (IsNonContentNode(child)) continue;
    // Non-element nodes that IsNonContentNode lets through are judged by their raw node name.
    const QString name = child.IsElement() ? GetNodeName(child) : child.NodeName();
    const QString itemName = ReadNodeText(child, u"Name"_s, QString());
    TksConfigCode *item = nullptr;
    // Each known element makes a new item, and an unknown one throws, so item is never null when
    // it is loaded below. Calibration and Sampling are named after their element when they have no
    // Name.
    if (SameText(name, u"Group"_s))
      item = AddItem<TksConfigGroup>(FItems.get(), itemName);
    else if (SameText(name, u"Input"_s))
      item = AddItem<TksConfigInput>(FItems.get(), itemName);
    else if (SameText(name, u"Grid"_s))
      item = AddItem<TksConfigGrid>(FItems.get(), itemName);
    else if (SameText(name, u"Mode"_s))
      item = AddItem<TksConfigMode>(FItems.get(), itemName);
    else if (SameText(name, u"Calibration"_s) || SameText(name, u"Sampling"_s))
      item = AddItem<TksConfigComplex>(FItems.get(), itemName.isEmpty() ? name : itemName);
    else
      InvalidInputType("TCustomConfigGroup.LoadFromXML", name);
    item->LoadFromXML(child);
  }
  return Node;
}

void TCustomConfigGroup::SaveItems(const TXMLNode &Node) {
  for (int i = 0; i < FItems->Count(); ++i) {
    TksConfigCode *item = FItems->GetItem(i);
    if (!item) continue;
    QString element = u"Code"_s;
    // Grid is tested before group, because a grid is also a TCustomConfigGroup and would otherwise
    // be written as Group. Items of no known class are written as Code.
    if (dynamic_cast<TksConfigGrid *>(item))
      element = u"Grid"_s;
    else if (dynamic_cast<TCustomConfigGroup *>(item))
      element = u"Group"_s;
    else if (dynamic_cast<TksConfigInput *>(item))
      element = u"Input"_s;
    else if (dynamic_cast<TksConfigMode *>(item))
      element = u"Mode"_s;
    else if (auto *complex = dynamic_cast<TksConfigComplex *>(item); complex && !complex->ElementName().isEmpty())
      element = complex->ElementName(); // "Code" would not read back
    item->SaveToXML(InsertChildElement(Node, element));
  }
}

TXMLNode TCustomConfigGroup::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  TksConfigControl::SaveToXML(Node);
  // Arrange is written every time, Horizontal included.
  WriteNodeAttribute(Node, u"Arrange"_s, FVertical ? u"Vertical"_s : u"Horizontal"_s);
  SaveItems(Node);
  return Node;
}

// ---- TksConfigGrid

TksConfigGrid::TksConfigGrid(TComponent *AOwner)
    : TCustomConfigGroup(AOwner), FRows(std::make_unique<TStringList>(true)) {
  // Any change to the rows resizes the linked grid. The destructor clears this handler before the
  // list is destroyed.
  FRows->SetOnChange(TNotifyEvent(this, &TksConfigGrid::RowsChanged));
}

TksConfigGrid::~TksConfigGrid() { FRows->SetOnChange(nullptr); }

void TksConfigGrid::SetControl(QWidget *Value) {
  TCustomConfigGroup::SetControl(Value);
  // A newly linked grid is sized to the current rows at once.
  RowsChanged(nullptr);
}

// The linked grid shows one row per line, and one empty row when there are none.
void TksConfigGrid::RowsChanged(TObject *) {
  // For example, with 1 fixed row and 3 lines the grid gets 4 rows, and with no lines it gets 2.
  if (auto *grid = qobject_cast<TtqGrid *>(Control()))
    grid->SetRowCount(grid->FixedRows() + std::max(1, FRows->Count()));
}

QString TksConfigGrid::GetCell(int iCol, int iRow) const {
  // iCol indexes the grid's items, which are its columns, and iRow indexes FRows. Any cell outside
  // either range is empty.
  if (iCol < 0 || iRow < 0 || iRow >= FRows->Count() || iCol >= Items()->Count()) return QString();
  auto *column = dynamic_cast<TCustomConfigInput *>(Items()->GetItem(iCol));
  // Parameter is the 1-based field number within the row. A column without a positive Parameter
  // shows nothing.
  if (!column || column->Parameter() <= 0) return QString();
  TSysCharSet delimiters;
  // The separator is decoded, and the low byte of each character becomes a delimiter. ";" is used
  // when the column has no separator.
  for (QChar c : DecodeCharCodes(column->Separator().isEmpty() ? u";"_s : column->Separator()))
    delimiters.Include(char16_t(c.unicode() & 0xFF));
  // Split for each column: columns may have separators of their own.
  TStringList fields;
  SplitText(FRows->Strings(iRow), &fields, delimiters);
  // For example, the row "a;b;c" with Parameter 2 gives "b", and with Parameter 4 gives an empty
  // cell.
  return column->Parameter() <= fields.Count() ? fields.Strings(column->Parameter() - 1) : QString();
}

TXMLNode TksConfigGrid::LoadFromXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  // The grid's own name, sizes and code are read too, so that it is written back unchanged.
  LoadControlValues(Node);
  TksCode::LoadFromXML(Node);
  // Both fixed counts default to 1 when absent.
  FFixedCols = ReadNodeInteger(Node, u"FixedCols"_s, 1);
  FFixedRows = ReadNodeInteger(Node, u"FixedRows"_s, 1);
  for (const TXMLNode &child : Node.ChildNodes()) {
    if (IsNonContentNode(child)) continue;
    const QString name = child.IsElement() ? GetNodeName(child) : child.NodeName();
    // Only Column children are allowed; anything else throws.
    if (!SameText(name, u"Column"_s)) InvalidInputType("TksConfigGrid.LoadFromXML", name);
    auto *column = AddItem<TCustomConfigInput>(Items(), ReadNodeText(child, u"Name"_s, QString()));
    // Each column is a plain TCustomConfigInput whose type defaults to Input.
    column->LoadInput(child, u"Input"_s);
  }
  return Node;
}

TXMLNode TksConfigGrid::SaveToXML(const TXMLNode &Node) {
  if (Node.IsNil()) return Node;
  TksConfigControl::SaveToXML(Node);
  // FixedRows is left out at its reading default of 1, while FixedCols is always written.
  if (FFixedRows != 1) WriteNodeAttributeInteger(Node, u"FixedRows"_s, FFixedRows);
  WriteNodeAttributeInteger(Node, u"FixedCols"_s, FFixedCols);
  for (int i = 0; i < Items()->Count(); ++i)
    if (TksConfigCode *column = Items()->GetItem(i)) column->SaveToXML(InsertChildElement(Node, u"Column"_s));
  return Node;
}

// ---- TksConfigPages

TksConfigPages::TksConfigPages(TComponent *AOwner) : TksCodeList(AOwner) {
  SetSorted(false);
  SetDuplicates(dupAccept);
}

TksConfigPage *TksConfigPages::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return dynamic_cast<TksConfigPage *>(Objects(Index));
}

// Pages are searched in order, and the first page holding an input linked to Control wins.
TksConfigInput *TksConfigPages::FindInput(const QWidget *Control) const {
  if (!Control) return nullptr;
  for (int i = 0; i < Count(); ++i)
    if (TksConfigPage *page = GetItem(i))
      if (TksConfigInput *found = page->FindInput(Control)) return found;
  return nullptr;
}

TXMLNode TksConfigPages::LoadFromXML(const TXMLNode &Root) {
  if (Root.IsNil()) return Root;
  int n = 0;
  // Only direct Page children of Root are read, in document order.
  for (const TXMLNode &element : SelectNodes(Root, u"./Page"_s)) {
    // The default is built before every read, so n counts every page, named or not. For example, a
    // third page without Name becomes "Page 2" even when the first two are named.
    const QString name = ReadNodeText(element, u"Name"_s, u"Page %1"_s.arg(n++));
    auto *page = AddItem<TksConfigPage>(this, name);
    page->LoadFromXML(element);
    // A page whose element gave no name of its own takes its list name as its code name.
    if (page->CodeName().isEmpty()) page->SetCodeName(name);
  }
  return Root;
}

TXMLNode TksConfigPages::SaveToXML(const TXMLNode &Root) const {
  if (Root.IsNil()) return Root;
  for (int i = 0; i < Count(); ++i)
    if (TksConfigPage *page = GetItem(i)) page->SaveToXML(InsertChildElement(Root, u"Page"_s));
  return Root;
}
