/*
 * Exercises the generic value helpers that read and write text, integers and floats across edits,
 * combo boxes, spin boxes, check boxes, panels, list views, tree items and string lists. It also
 * covers replacing item lists while keeping or placing a selection, enabling whole control trees
 * with their labels, and walking up parent chains. TFormatScope switches the decimal separator for
 * one scope so float tests run under both '.' and ','. CheckList builds a checkbox list view from
 * parallel caption and checked lists. Widgets are created as children of a stack QWidget, so Qt's
 * parent ownership frees them when the test ends.
 */
#include "TestSupport.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include <QCheckBox>
#include <QSpinBox>
#include <memory>

namespace {
// The destructor resets the whole FormatSettings to SystemFormatSettings, not just the separator,
// so anything else changed inside the scope is undone too, even when an ASSERT leaves the test
// early.
struct TFormatScope {
  explicit TFormatScope(QChar sep) { FormatSettings().DecimalSeparator = sep; }
  ~TFormatScope() { FormatSettings() = SystemFormatSettings(); }
};

// checked must be at least as long as captions, because checked[i] is read for every caption
// without a bounds check.
TListView *CheckList(QWidget *parent, const QStringList &captions, const QList<bool> &checked) {
  auto *v = new TListView(parent);
  v->SetCheckboxes(true);
  for (int i = 0; i < captions.size(); ++i)
    v->AddItem(captions[i])->setCheckState(checked[i] ? Qt::Checked : Qt::Unchecked);
  return v;
}
} // namespace

TEST(tqControlValues, TextOverEveryKindOfControl) {
  QWidget form;
  auto *edit = new TtqEdit(&form);
  auto *editable = new QComboBox(&form);
  editable->setEditable(true);
  editable->addItems({"COM1", "COM3"});
  auto *dropDown = new QComboBox(&form);
  dropDown->addItems({"4800", "9600"});
  auto *upDown = new QSpinBox(&form);
  upDown->setRange(-100, 100);
  auto *check = new QCheckBox("Log", &form);
  auto *panel = new TtqPanel(&form);
  // Rows run in order against shared widgets, so each row sees what the one before left: the
  // refused '1200' still reads '9600', and '4x' still reads the 42 written just before it.
  struct {
    QWidget *Control;
    QString Written;
    bool Accepted;
    QString Read;
  } cases[] = {
      {edit, "abc", true, "abc"},
      {editable, "com3", true, "COM3"},                 // an item, found ignoring case
      {editable, "/dev/ttyUSB0", true, "/dev/ttyUSB0"}, // not an item: the edit text
      {dropDown, "9600", true, "9600"},
      {dropDown, "1200", false, "9600"}, // a drop-down list keeps its selection
      {upDown, "42", true, "42"},
      {upDown, "4x", true, "42"}, // no integer: the position stays
      {check, "1", false, "Log"}, // buttons refuse text; their text is the caption
      {panel, "Caption", true, "Caption"},
  };
  // Written is streamed into each failure message so a failing row can be told apart from the
  // others.
  for (const auto &c : cases) {
    EXPECT_EQ(SetControlText(c.Control, c.Written), c.Accepted) << c.Written.toStdString();
    EXPECT_EQ(GetControlText(c.Control), c.Read) << c.Written.toStdString();
  }
  // The last editable row wrote a text that is not an item, so writing free text cleared the
  // selection rather than keeping 'COM3'.
  EXPECT_EQ(editable->currentIndex(), -1);

  // A selection wins over an edit text changed by code; nothing at all gives Default.
  editable->setCurrentIndex(0);
  editable->setEditText("typed");
  EXPECT_EQ(GetControlText(editable), "COM1");
  auto *empty = new QComboBox(&form);
  EXPECT_EQ(GetControlText(empty, "none"), "none");
  // Both overloads accept a null control: writing reports false and reading returns the given
  // default.
  EXPECT_FALSE(SetControlText(static_cast<QWidget *>(nullptr), "x"));
  EXPECT_EQ(GetControlText(static_cast<QObject *>(nullptr), "d"), "d");

  // Checked items of a list view joined by ";", empty captions leaving no trace.
  auto *list = CheckList(&form, {"a", "", "b", "c"}, {true, true, true, false});
  EXPECT_EQ(GetControlText(list), "a;b");
  // IsControlChecked also takes a single list item and reports that item's own check state.
  EXPECT_TRUE(IsControlChecked(list->item(0)));
  EXPECT_FALSE(IsControlChecked(list->item(3)));

  QTreeWidget tree(&form);
  auto *serial = new QTreeWidgetItem(&tree, {"Serial"});
  auto *com3 = new QTreeWidgetItem(serial, {"COM3", "Port 3"});
  // A tree item's text is its first column; 'Port 3' in the second column is not read.
  EXPECT_EQ(GetControlText(com3), "COM3");
  EXPECT_TRUE(SetControlText(com3, "COM4"));
  // 'com4' finds the item renamed to 'COM4', so the tree search ignores case.
  EXPECT_EQ(FindTreeNode(&tree, "com4"), com3);
  EXPECT_EQ(FindChildNode(serial, "COM4", -1, 1), nullptr);
  // The path joins the captions from the top-level item down to the item, with the given separator
  // between them.
  EXPECT_EQ(GetTreeNodePath(com3, "\\"), "Serial\\COM4");

  TStringList strings;
  strings.AddStrings(QStringList{"x", "y"});
  // For a string list the third argument picks the line; index 2 lies past the two strings, so the
  // default comes back.
  EXPECT_EQ(GetControlText(&strings, "", 1), "y");
  EXPECT_EQ(GetControlText(&strings, "none", 2), "none");
}

// Writes of MissingValue are refused and leave the control unchanged. For a check box, 2 checks it
// and 0 unchecks it, and a float written to a spin box drops its fraction, so 7.9 gives 7.
TEST(tqControlValues, MissingValuesAndButtons) {
  QWidget form;
  auto *check = new QCheckBox(&form);
  auto *edit = new QLineEdit(&form);
  auto *upDown = new QSpinBox(&form);
  EXPECT_FALSE(SetControlInteger(check, MissingValue));
  EXPECT_FALSE(check->isChecked());
  EXPECT_TRUE(SetControlInteger(check, 2));
  EXPECT_TRUE(IsControlChecked(check));
  EXPECT_TRUE(SetControlFloat(check, 0));
  EXPECT_FALSE(check->isChecked());
  EXPECT_TRUE(SetControlFloat(upDown, 7.9));
  EXPECT_EQ(upDown->value(), 7);
  check->setChecked(true);
  check->setEnabled(false);
  EXPECT_FALSE(IsControlChecked(check)); // a disabled control counts as unchecked

  edit->setText("5");
  EXPECT_FALSE(SetControlInteger(edit, MissingValue));
  // -32768.0 as a float is refused as well, and the edit keeps its '5'.
  EXPECT_FALSE(SetControlFloat(edit, -32768.0));
  EXPECT_EQ(edit->text(), "5");
  // Each of these texts reads as no value, so the defaults come back: -32768 with or without
  // blanks, empty text, and a number followed by junk.
  for (const char *text : {"-32768", " -32768 ", "", "12x"}) {
    edit->setText(text);
    EXPECT_EQ(GetControlInteger(edit, 9), 9) << text;
    EXPECT_EQ(GetControlFloat(edit, 9.5), 9.5) << text;
  }
  // A leading '$' marks hexadecimal: $1F is 1*16+15 = 31.
  edit->setText("$1F");
  EXPECT_EQ(GetControlInteger(edit, 0), 31);
}

// Under each separator, every value must come back exactly from a write and a read: tiny and huge
// exponents, a fraction with no exact binary form and a 15-digit integer. The reader accepts
// either separator and surrounding blanks whatever the current setting is. -0.0 compares equal to
// 0.0, so its sign is not checked.
TEST(tqControlValues, FloatsReadBackWithEitherDecimalSeparator) {
  QLineEdit edit;
  for (QChar sep : {QChar(u'.'), QChar(u',')}) {
    TFormatScope scope(sep);
    for (double v : {1e-5, -0.0, 12.5, -1234.5678, 1e20, 0.1, 123456789012345.0}) {
      ASSERT_TRUE(SetControlFloat(&edit, v));
      EXPECT_EQ(GetControlFloat(&edit), v) << edit.text().toStdString();
    }
    for (const char *text : {"12,5", "12.5", " 12.5 "}) {
      edit.setText(text);
      EXPECT_EQ(GetControlFloat(&edit), 12.5) << text;
    }
    edit.setText("1E-5");
    EXPECT_EQ(GetControlFloat(&edit), 1e-5); // not 1 degree minus 5 minutes
  }
  // The scope has ended and the system separator is back; a degrees-and-minutes text must read
  // exactly as GeodeticToFloatDef reads it with MissingDouble as the fallback.
  edit.setText("45 30 N"); // degrees and minutes with a hemisphere letter
  EXPECT_EQ(GetControlFloat(&edit), GeodeticToFloatDef("45 30 N", 0, MissingDouble));
}

// The old selection 'b' survives because it is still among the new items. 'a' is gone in the next
// call, so the Text argument 'z' is selected instead. With an index, the existing 'z' is moved to
// position 0 rather than added, so the count stays 3.
TEST(tqControlValues, SetControlItemsKeepsTheSelectionOrPlacesText) {
  QComboBox combo;
  combo.addItems({"a", "b", "c"});
  combo.setCurrentIndex(1);
  SetControlItemStrings(&combo, {"x", "b", "y"});
  EXPECT_EQ(combo.currentText(), "b");
  SetControlItemStrings(&combo, {"x", "y", "z"}, "z");
  EXPECT_EQ(combo.currentText(), "z"); // the old selection is gone: Text
  SetControlItemStrings(&combo, {"x", "y", "z"}, "z", 0);
  EXPECT_EQ(combo.itemText(0), "z");
  EXPECT_EQ(combo.count(), 3);
  // The numbers become the item texts; '4800' is not among them, so it is inserted at index 1 and
  // selected, giving 1200, 4800, 9600.
  SetControlItemIntegers(&combo, {1200, 9600}, "4800", 1);
  EXPECT_EQ(GetControlText(&combo), "4800");
  EXPECT_EQ(combo.itemText(1), "4800");

  TListView view;
  SetControlItemStrings(&view, {"p", "q", "p", "r"}, "r", 0);
  ASSERT_EQ(view.count(), 3); // duplicates once
  EXPECT_EQ(view.item(0)->text(), "r");
  EXPECT_EQ(GetControlText(&view), "r");
}

// Disabling the panel reaches the edit, the edit's left label and a QLabel whose buddy is the
// edit. The excluded widget and its child keep their state, and the nullptr in the exclusion list
// is skipped without harm.
TEST(tqControlValues, EnableControlTreeWithLabelsAndExclusions) {
  QWidget form;
  auto *panel = new QWidget(&form);
  auto *edit = new TtqEdit(panel);
  edit->LabelCaptions().SetLeft("Depth");
  auto *kept = new QWidget(panel);
  auto *inner = new QLineEdit(kept);
  auto *buddy = new QLabel("Name", panel);
  buddy->setBuddy(edit);
  EnableControlTree(panel, false, {kept, nullptr});
  EXPECT_FALSE(panel->isEnabled());
  EXPECT_TRUE(edit->testAttribute(Qt::WA_ForceDisabled));
  EXPECT_TRUE(edit->LabelOptions().Left()->testAttribute(Qt::WA_ForceDisabled));
  EXPECT_TRUE(buddy->testAttribute(Qt::WA_ForceDisabled));
  EXPECT_FALSE(kept->testAttribute(Qt::WA_ForceDisabled));
  EXPECT_FALSE(inner->testAttribute(Qt::WA_ForceDisabled));
  // With eoChildrenOnly, the children are enabled again while the panel itself stays disabled.
  EnableControls(panel, true, eoChildrenOnly | eoLabels);
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ForceDisabled)); // only its children
  EXPECT_FALSE(edit->testAttribute(Qt::WA_ForceDisabled));
}

// GetParentTabSheet, FindParentForm and IsAncestorOf climb the parent chain, and a sibling tab
// sheet is no ancestor. IsControlShowing reads true only while the form is shown, the edit's own
// page is active and the edit itself is not hidden.
TEST(tqControlValues, ParentWalks) {
  QWidget form;
  auto *pages = new TPageControl(&form);
  auto *a = new TTabSheet(pages);
  auto *b = new TTabSheet(pages);
  auto *edit = new QLineEdit(b);
  EXPECT_EQ(GetParentTabSheet(edit), b);
  EXPECT_EQ(FindParentForm(edit), &form);
  EXPECT_TRUE(IsAncestorOf(&form, edit));
  EXPECT_FALSE(IsAncestorOf(a, edit));
  // The form must be on screen before the showing checks mean anything.
  form.show();
  pages->SetActivePage(a);
  EXPECT_FALSE(IsControlShowing(edit));
  pages->SetActivePage(b);
  EXPECT_TRUE(IsControlShowing(edit));
  edit->hide();
  EXPECT_FALSE(IsControlShowing(edit));
}

TEST(tqControlValues, IsControlCheckedReadsTheBoxOwnFlag) {
  // A checked box on a disabled page or inside a disabled form still reads checked.
  TPageControl pages;
  auto *sheet = new TTabSheet(&pages);
  auto *box = new QCheckBox(sheet);
  box->setChecked(true);
  // The box reads checked while its sheet is disabled and while the page control is disabled; only
  // disabling the box itself makes it read unchecked.
  sheet->SetEnabled(false);
  EXPECT_TRUE(IsControlChecked(box));
  sheet->SetEnabled(true);
  pages.setEnabled(false); // as DisableNavigation does around a download
  EXPECT_TRUE(IsControlChecked(box));
  box->setEnabled(false);
  EXPECT_FALSE(IsControlChecked(box));
}

TEST(tqControlValues, SetControlItemsPlacesTextInListBoxesAndRadioGroups) {
  struct Case {
    QStringList items;
    QString text;
    int index;
    QStringList order;
  } const cases[] = {
      {{"a", "b", "c"}, "a", 5, {"b", "c", "a"}},
      {{"a", "b", "c"}, "c", 0, {"c", "a", "b"}},
      {{"a", "b", "c"}, "a", 1, {"b", "a", "c"}},
      {{"a", "b"}, "n", 9, {"a", "b", "n"}},
  };
  // Each case places text at index. An existing item is moved there, an index past the end puts it
  // last ('a' at 5 ends third), and a new text is added at the end ('n' at 9 becomes the third
  // item). The list widget and the radio group must both end in the same order with text current.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.index));
    QListWidget list;
    SetControlItemStrings(&list, c.items, c.text, c.index);
    QStringList got;
    for (int i = 0; i < list.count(); ++i)
      got << list.item(i)->text();
    EXPECT_EQ(got, c.order);
    EXPECT_EQ(list.currentItem() ? list.currentItem()->text() : QString(), c.text);

    TRadioGroup radio;
    SetControlItemStrings(&radio, c.items, c.text, c.index);
    EXPECT_EQ(radio.Items(), c.order);
    EXPECT_EQ(radio.ItemIndex(), c.order.indexOf(c.text));
  }
  // The radio group keeps its checked item across new items, and falls back to Text.
  TRadioGroup radio;
  // With no Text argument and no earlier selection, nothing is checked.
  SetControlItemStrings(&radio, {"4800", "9600", "19200"});
  EXPECT_EQ(radio.ItemIndex(), -1);
  radio.SetItemIndex(1);
  // '9600' is still at index 1, so it stays checked and the fallback '1200' is not used.
  SetControlItemStrings(&radio, {"1200", "9600"}, "1200");
  EXPECT_EQ(radio.ItemIndex(), 1);
  // The checked '9600' is gone, so Text '2400' is checked, which again sits at index 1.
  SetControlItemStrings(&radio, {"1200", "2400"}, "2400");
  EXPECT_EQ(radio.ItemIndex(), 1);
  // Neither the old item nor any Text is among the new items, so nothing is left checked.
  SetControlItemStrings(&radio, {"300"});
  EXPECT_EQ(radio.ItemIndex(), -1);
}
