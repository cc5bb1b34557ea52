/*
 * Runs the export wizard, a single window with an options page (format, header, vessel, position,
 * cast start, interval and direction) and a files page (folder, name, cast-info suffix, date and
 * number conventions). wizExport creates one instance on first use and keeps it in GWizard until
 * that window is destroyed. Options_Change is the hub: it enables boxes by the format's row in
 * kEnabling, loads that format's remembered conventions when the format has changed, and ends in
 * File_Change, which refreshes the example file name. FormLoad and FormSave move every box to and
 * from the Catalog's registry, and Prepare fills the boxes from the active file before Execute
 * shows the wizard.
 */
#include "ksExportWizard.h"
#include "AlignLayout.h"
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include "RadioGroup.h"
#include "SysUtils.h"
#include "ksCommon.h"
#include "tqControls.h"
#include "tqFunctions.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Section for the settings every format shares; each format's date and separator conventions go
// under FormatSection instead.
const QString kSection = u"Export"_s;
// Backslash-separated subsection per format, e.g. format f is stored under "Export\Formats\"
// followed by ExportFormatNames[f].
QString FormatSection(TksExportFormat f) { return u"Export\\Formats\\"_s + ExportFormatNames[f]; }

// A QPointer becomes null when the wizard is destroyed, so the next wizExport call builds a fresh
// one instead of returning a dangling pointer.
QPointer<TwizExport> GWizard;

// Which boxes each format fills: header, vessel, position.
struct TEnabling {
  // One flag per option box: Header enables Options_Message, Vessel enables Options_Vessel,
  // Position enables both latitude and longitude. kEnabling is indexed by TksExportFormat, so its
  // rows must stay in format order with exactly ExportFormatCount entries.
  bool Header, Vessel, Position;
};
// clang-format off
const TEnabling kEnabling[ExportFormatCount] = {
    {false, false, false}, // Kestrane Data File
    {true,  false, true},  // Kongsberg Simrad Neptune
    {false, false, false}, // ELAC
    {false, false, false}, // AML (csv)
    {true,  false, false}, // Hypack Velocity Profile
    {true,  true,  true},  // Reson Velocity Profile
    {false, false, false}, // Simplified Reson Velocity Profile
    {false, false, false}, // Sonardyne SPI
    {true,  false, false}, // Sonardyne PRO
    {false, false, true},  // Caris
    {false, false, true},  // Kestrane Lumo SVP
};
// clang-format on

QString StripTrailing(QString S, const QString &Chars) {
  // Drops every trailing character found in Chars, e.g. "C:\exp\/" with "\\/" gives "C:\exp", and
  // "//" gives an empty string.
  while (!S.isEmpty() && Chars.contains(S.back()))
    S.chop(1);
  return S;
}

// The format whose ending the name has (the longest that fits), -1 for none.
int FormatOfName(const QString &Name) {
  // Case-insensitive match. When one ending is a suffix of another, both match and the longer is
  // kept; a tie keeps the lower index, because only a strictly longer ending replaces the current
  // best.
  int best = -1;
  for (int i = 0; i < ExportFormatCount; ++i)
    if (Name.endsWith(ExportFormatEndings[i], Qt::CaseInsensitive) &&
        (best < 0 || ExportFormatEndings[i].size() > ExportFormatEndings[best].size()))
      best = i;
  return best;
}

// A name without the ending of an export format, or else without its extension.
QString WithoutExtension(const QString &Name) {
  // A matched format ending is removed whole, even when it spans more than the last dot. Otherwise
  // the text after the last dot goes: "cast.txt" gives "cast". A name whose only dot is at
  // position 0 (".profile") or that has no dot is returned unchanged.
  if (const int f = FormatOfName(Name); f >= 0) return Name.left(Name.size() - ExportFormatEndings[f].size());
  const qsizetype dot = Name.lastIndexOf(u'.');
  return dot > 0 ? Name.left(dot) : Name;
}

// True when the trimmed text parses as a float; the parsed value itself is discarded.
bool IsNumber(const QString &Text) {
  double v;
  return TryStrToFloat(Text.trimmed(), v);
}

// Editable combo with no label of its own. NoInsert stops typed text from becoming a list entry,
// so the lists grow only through FillCombo or ComboAddTextToItems.
TtqComboBox *EditCombo(QWidget *Parent, const char *Name) {
  auto *c = new TtqComboBox(Parent);
  c->SetLabelVisible(false);
  c->setObjectName(QString::fromLatin1(Name));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}

// Signals are blocked so refilling does not fire currentTextChanged, and with it Options_Change or
// File_Change, halfway through loading. Empty entries are skipped. The text is set after the items
// and may be one that is not in the list.
void FillCombo(QComboBox *Combo, const TStrings &Items, const QString &Text) {
  QSignalBlocker block(Combo);
  Combo->clear();
  for (int i = 0; i < Items.Count(); ++i)
    if (!Items.Strings(i).isEmpty()) Combo->addItem(Items.Strings(i));
  Combo->setCurrentText(Text);
}

// The box's current text is the default when the key is absent; the stored history comes back
// through the items list.
void ReadList(QComboBox *Combo, const QString &Key) {
  TStringList items;
  const QString v = Catalog->ReadRegistryString(kSection, Key, Combo->currentText(), &items);
  FillCombo(Combo, items, v);
}

// Stores the current text together with all items of the box as its history.
void WriteList(QComboBox *Combo, const QString &Key) {
  TtqComboBoxStrings items(Combo);
  Catalog->WriteRegistryString(kSection, Key, Combo->currentText(), &items);
}
} // namespace

// Owner is used only when the instance is first made; later calls return the existing wizard
// whatever Owner they pass. CreateForm runs once, right after construction.
TwizExport *wizExport(QWidget *Owner) {
  if (!GWizard) {
    GWizard = new TwizExport(Owner);
    GWizard->CreateForm();
  }
  return GWizard;
}

// Builds the options page, then the files page; each has a TAlignLayout, and its body widget fills
// the client area.
TwizExport::TwizExport(QWidget *AOwner) : TCustomKestraneWizard(AOwner) {
  setObjectName(u"wizExport"_s);
  setWindowTitle(u"Kestrane Export Wizard"_s);
  setMinimumSize(550, 500);
  resize(600, 600);
  Options_Page = new TTabSheet(Pages);
  Options_Page->setObjectName(u"Options_Page"_s);
  new TAlignLayout(Options_Page);
  AddPage(Options_Page, u"Options"_s, u"Select format to export"_s);
  BuildOptionsPage();
  Files_Page = new TTabSheet(Pages);
  Files_Page->setObjectName(u"Files_Page"_s);
  new TAlignLayout(Files_Page);
  AddPage(Files_Page, u"Files"_s, u"Export Files into "_s);
  BuildFilesPage();
}

// A radio group of formats sits on the left and a grid on the right; column 0 holds labels, column
// 1 the boxes, column 2 units such as "(m)".
QWidget *TwizExport::BuildOptionsPage() {
  auto *body = new QWidget(Options_Page);
  body->setObjectName(u"Options_Body"_s);
  static_cast<TAlignLayout *>(Options_Page->layout())->AddWidget(body, alClient);
  auto *h = new QHBoxLayout(body);
  h->setContentsMargins(0, 0, 0, 0);
  Options_Format = new TRadioGroup(body);
  Options_Format->setObjectName(u"Options_Format"_s);
  Options_Format->setTitle(u"File Format"_s);
  h->addWidget(Options_Format, 0, Qt::AlignTop);
  auto *g = new QGridLayout;
  g->setContentsMargins(6, 4, 0, 0);
  g->setVerticalSpacing(3);
  h->addLayout(g, 1);
  int row = 0;
  // The lambdas share row by reference, so the order of the calls below is the order of the grid
  // rows.
  auto label = [&](const QString &Text, QWidget *Buddy) {
    auto *l = new QLabel(Text, body);
    l->setBuddy(Buddy);
    g->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(Buddy, row, 1);
    ++row;
  };
  auto note = [&](const QString &Text, const char *Name) {
    auto *l = new QLabel(Text, body);
    l->setObjectName(QString::fromLatin1(Name));
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    g->addWidget(l, row++, 1, 1, 2);
    return l;
  };
  auto edit = [&](const char *Name) {
    auto *e = new TtqEdit(body);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
  };
  Options_Message = EditCombo(body, "Options_Message");
  label(u"Header:"_s, Options_Message);
  Options_Vessel = EditCombo(body, "Options_Vessel");
  label(u"Vessel:"_s, Options_Vessel);
  Options_Latitude = edit("Options_Latitude");
  label(u"Position Latitude:"_s, Options_Latitude);
  Options_Longitude = edit("Options_Longitude");
  label(u"Longitude:"_s, Options_Longitude);
  Options_Position_Note =
      note(u"Coordinates can be entered in Degrees, DD MM.MMM or DD MM SS"_s, "Options_Position_Note");
  // Empty row of 6 pixels between the position fields and the cast fields.
  g->addItem(new QSpacerItem(0, 6), row++, 0);
  Options_Cast_Start = edit("Options_Cast_Start");
  // Added before label() advances row, so "(m)" lands in column 2 of the Cast Start row.
  g->addWidget(new QLabel(u"(m)"_s, body), row, 2);
  label(u"Cast Start:"_s, Options_Cast_Start);
  Options_Cast_Start_Note = note(u"Any readings above this depth will be ignored"_s, "Options_Cast_Start_Note");
  Options_Cast_Interval = edit("Options_Cast_Interval");
  g->addWidget(new QLabel(u"(m)"_s, body), row, 2);
  label(u"Averaging Interval:"_s, Options_Cast_Interval);
  Options_Cast_Interval_Note = note(u"Zero will disable averaging"_s, "Options_Cast_Interval_Note");
  Options_Cast_Direction = new QComboBox(body);
  Options_Cast_Direction->setObjectName(u"Options_Cast_Direction"_s);
  label(u"Direction:"_s, Options_Cast_Direction);
  // The stretch on the row after the last box keeps all rows packed at the top.
  g->setRowStretch(row, 1);
  g->setColumnStretch(1, 1);

  // A format click or a header edit re-runs Options_Change. The vessel box has no handler, as no
  // enabling depends on its text.
  connect(Options_Format, &TRadioGroup::Clicked, this, [this] { Guarded([this] { Options_Change(this); }); });
  connect(Options_Message, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { Options_Change(this); }); });
  for (TtqEdit *e : {Options_Latitude, Options_Longitude}) {
    // Keys are filtered by GeodeticKeyPress; leaving the field runs Position_Exit, which reformats
    // a valid position.
    e->SetOnKeyPress(TKeyPressEvent(this, &TwizExport::GeodeticKeyPress));
    connect(e, &QLineEdit::editingFinished, this, [this, e] { Guarded([this, e] { Position_Exit(e); }); });
  }
  for (TtqEdit *e : {Options_Cast_Start, Options_Cast_Interval}) {
    // Cast values use the base wizard's float key filter, and their edits refresh only the example
    // name, since start, interval and direction appear in it.
    e->SetOnKeyPress(TKeyPressEvent(static_cast<TCustomWizard *>(this), &TCustomWizard::FloatKeyPress));
    connect(e, &QLineEdit::textChanged, this, [this] { Guarded([this] { File_Change(nullptr); }); });
  }
  connect(Options_Cast_Direction, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { File_Change(nullptr); }); });
  return body;
}

// Folder row: the combo spans columns 1 to 2 and its button sits in column 3. Name row: the combo
// is capped at 200 pixels, its button sits in column 2, and column 2 takes the spare width.
QWidget *TwizExport::BuildFilesPage() {
  auto *body = new QWidget(Files_Page);
  body->setObjectName(u"Files_Body"_s);
  static_cast<TAlignLayout *>(Files_Page->layout())->AddWidget(body, alClient);
  auto *v = new QVBoxLayout(body);
  v->setContentsMargins(0, 4, 0, 0);
  auto *g = new QGridLayout;
  g->setVerticalSpacing(4);
  v->addLayout(g);
  auto button = [&](const char *Name, const QString &Hint) {
    auto *b = new QToolButton(body);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(u"..."_s);
    b->setIcon(QIcon::fromTheme(u"document-open-folder"_s));
    b->setToolTip(Hint);
    return b;
  };
  File_Path = EditCombo(body, "File_Path");
  File_Path_Button = button("File_Path_Button", u"Select folder to save exported files into"_s);
  auto *pathLabel = new QLabel(u"Folder:"_s, body);
  pathLabel->setBuddy(File_Path);
  g->addWidget(pathLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  g->addWidget(File_Path, 0, 1, 1, 2);
  g->addWidget(File_Path_Button, 0, 3);
  File_Name = EditCombo(body, "File_Name");
  File_Name->setMaximumWidth(200);
  File_Name->setMinimumWidth(160);
  File_Name_Button = button("File_Name_Button", u"Choose the file to export into"_s);
  File_Name_Button->setIcon(QIcon::fromTheme(u"document-save-as"_s));
  auto *nameLabel = new QLabel(u"Filename:"_s, body);
  nameLabel->setBuddy(File_Name);
  g->addWidget(nameLabel, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
  g->addWidget(File_Name, 1, 1);
  g->addWidget(File_Name_Button, 1, 2, Qt::AlignLeft);
  g->setColumnStretch(2, 1);
  File_Append_CastInfo = new QCheckBox(u"Append Cast Info to the filename"_s, body);
  File_Append_CastInfo->setObjectName(u"File_Append_CastInfo"_s);
  File_Append_CastInfo->setChecked(true);
  g->addWidget(File_Append_CastInfo, 2, 1, 1, 3);
  File_Example_CastInfo = new QLabel(body);
  File_Example_CastInfo->setObjectName(u"File_Example_CastInfo"_s);
  File_Example_CastInfo->setTextFormat(Qt::PlainText);
  g->addWidget(File_Example_CastInfo, 3, 1, 1, 3);
  v->addSpacing(10);

  FormatSettings = new QGroupBox(u"Format Settings"_s, body);
  FormatSettings->setObjectName(u"FormatSettings"_s);
  auto *fg = new QGridLayout(FormatSettings);
  int row = 0;
  // Each conventions box is editable, so values beyond the preset items can be typed; every call
  // puts label and box on the next row of the group's grid.
  auto combo = [&](const char *Name, const QString &Caption, const QStringList &Items) {
    auto *c = EditCombo(FormatSettings, Name);
    c->addItems(Items);
    c->setMaximumWidth(100);
    auto *l = new QLabel(Caption, FormatSettings);
    l->setBuddy(c);
    fg->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    fg->addWidget(c, row++, 1);
    return c;
  };
  FormatSettings_Date_Order = combo("FormatSettings_Date_Order", u"Date Order:"_s, {u"YMD"_s, u"DMY"_s, u"MDY"_s});
  FormatSettings_Date_Separator =
      combo("FormatSettings_Date_Separator", u"Date Separator:"_s, {u"/"_s, u"-"_s, u"."_s});
  FormatSettings_Time_Separator =
      combo("FormatSettings_Time_Separator", u"Time Separator:"_s, {u":"_s, u"-"_s, u"."_s});
  FormatSettings_Decimal_Separator =
      combo("FormatSettings_Decimal_Separator", u"Decimal Separator:"_s, {u"."_s, u","_s});
  fg->setColumnStretch(2, 1);
  v->addWidget(FormatSettings);
  v->addStretch(1);

  // Any change of folder, name or the cast-info checkbox refreshes the example name.
  connect(File_Path, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { File_Change(this); }); });
  connect(File_Name, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { File_Change(this); }); });
  connect(File_Append_CastInfo, &QCheckBox::toggled, this, [this] { Guarded([this] { File_Change(this); }); });
  connect(File_Path_Button, &QToolButton::clicked, this, [this] { Guarded([this] { File_Path_Click(this); }); });
  connect(File_Name_Button, &QToolButton::clicked, this, [this] { Guarded([this] { File_Name_Click(this); }); });
  return body;
}

// Builds "description|pattern" pairs joined by '|', with one pair per format in format order,
// which File_Name_Click relies on for FilterIndex. The word "File" is removed wherever it occurs,
// case-sensitively, e.g. "Kestrane Data File" becomes "Kestrane Data", followed by " (*ending)".
QString TwizExport::FileFilter() {
  QStringList entries;
  for (int i = 0; i < ExportFormatCount; ++i) {
    QString name = ExportFormatNames[i];
    name.replace(u"File"_s, QString());
    entries << name.trimmed() + u" (*"_s + ExportFormatEndings[i] + u")|*"_s + ExportFormatEndings[i];
  }
  return entries.join(u'|');
}

// The defaults 0.5 and 1 are set before FormLoad, so each registry read that finds no stored value
// keeps them.
void TwizExport::FormCreate(TObject *Sender) {
  TCustomKestraneWizard::FormCreate(Sender);
  Options_Cast_Start->setText(FloatToStr(0.5));
  Options_Cast_Interval->setText(FloatToStr(1));
  Options_Format->SetItems(ExportFormatNames);
  Options_Format->SetItemIndex(0);
  Options_Cast_Direction->addItems(CastDirectionNames);
  Options_Cast_Direction->setCurrentIndex(0);
  FormLoad(Sender);
}

// Without a Catalog the boxes keep their defaults and only the enabling and example name are
// refreshed.
void TwizExport::FormLoad(TObject *) {
  if (!Catalog) {
    Options_Change(nullptr);
    return;
  }
  // Every read passes the box's current value as its default, so a missing key leaves the box as
  // it is.
  Options_Format->SetItemIndex(Catalog->ReadRegistryInteger(kSection, u"Format"_s, Options_Format->ItemIndex()));
  ReadList(Options_Message, u"Message"_s);
  ReadList(Options_Vessel, u"Vessel"_s);
  Options_Latitude->setText(Catalog->ReadRegistryString(kSection, u"Latitude"_s, Options_Latitude->text()));
  Options_Longitude->setText(Catalog->ReadRegistryString(kSection, u"Longitude"_s, Options_Longitude->text()));
  Options_Cast_Start->setText(Catalog->ReadRegistryString(kSection, u"Cast_Start"_s, Options_Cast_Start->text()));
  Options_Cast_Interval->setText(
      Catalog->ReadRegistryString(kSection, u"Cast_Interval"_s, Options_Cast_Interval->text()));
  const QString direction =
      Catalog->ReadRegistryString(kSection, u"Cast_Direction"_s, Options_Cast_Direction->currentText());
  // MatchFixedString compares case-insensitively; a stored direction not in the list leaves the
  // current one selected.
  if (const int i = Options_Cast_Direction->findText(direction, Qt::MatchFixedString); i >= 0)
    Options_Cast_Direction->setCurrentIndex(i);
  // The first call applies the loaded format's enabling and conventions. The second runs after the
  // path is loaded, whose FillCombo fires no signal, so that the example name is refreshed; it
  // does not reload conventions, since FLoadedFormat already matches.
  Options_Change(nullptr);
  ReadList(File_Path, u"Path"_s);
  Options_Change(nullptr);
}

// Conventions are stored only for the format selected now; other formats keep what was stored for
// them earlier.
void TwizExport::FormSave(TObject *) {
  if (!Catalog) return;
  Catalog->WriteRegistryInteger(kSection, u"Format"_s, Options_Format->ItemIndex());
  WriteList(Options_Message, u"Message"_s);
  WriteList(Options_Vessel, u"Vessel"_s);
  WriteList(File_Path, u"Path"_s);
  Catalog->WriteRegistryString(kSection, u"Latitude"_s, Options_Latitude->text());
  Catalog->WriteRegistryString(kSection, u"Longitude"_s, Options_Longitude->text());
  Catalog->WriteRegistryString(kSection, u"Cast_Start"_s, Options_Cast_Start->text());
  Catalog->WriteRegistryString(kSection, u"Cast_Interval"_s, Options_Cast_Interval->text());
  Catalog->WriteRegistryString(kSection, u"Cast_Direction"_s, Options_Cast_Direction->currentText());
  const QString section = FormatSection(Format());
  Catalog->WriteRegistryString(section, u"Date_Order"_s, FormatSettings_Date_Order->currentText());
  const TFormatSettings &fs = ::FormatSettings();
  // A separator equal to the one it is read back with is not stored.
  auto separator = [&](QComboBox *Box, const QString &Key, QChar Default) {
    if (Box->currentText().compare(QString(Default), Qt::CaseInsensitive) == 0)
      Catalog->DeleteRegistryItem(section, Key);
    else
      Catalog->WriteRegistryString(section, Key, Box->currentText());
  };
  separator(FormatSettings_Date_Separator, u"Date_Separator"_s, fs.DateSeparator);
  separator(FormatSettings_Time_Separator, u"Time_Separator"_s, fs.TimeSeparator);
  separator(FormatSettings_Decimal_Separator, u"Decimal_Separator"_s, u'.');
}

// woWizard is added before the base FormShow runs; the cancel button is relabelled after it.
void TwizExport::FormShow(TObject *Sender) {
  SetOptions(FOptions | woWizard);
  TCustomKestraneWizard::FormShow(Sender);
  Cancel->setText(u"Close"_s);
}

void TwizExport::FormHide(TObject *Sender) {
  // Non-empty texts are added to their lists first, so the history written by FormSave includes
  // them.
  for (QComboBox *c : {Options_Message, Options_Vessel, File_Path})
    if (!c->currentText().isEmpty()) ComboAddTextToItems(static_cast<TtqComboBox *>(c));
  FormSave(Sender);
  TCustomKestraneWizard::FormHide(Sender);
}

TksExportFormat TwizExport::Format() const {
  // E.g. ItemIndex -1 (nothing selected) yields format 0, so kEnabling and ExportFormatEndings are
  // never indexed out of range through this call.
  return TksExportFormat(std::clamp(Options_Format->ItemIndex(), 0, ExportFormatCount - 1));
}

void TwizExport::SetFormat(TksExportFormat Value) {
  // Only the upper end is clamped; Options_Change then applies the new format's enabling and
  // conventions.
  Options_Format->SetItemIndex(std::min(int(Value), ExportFormatCount - 1));
  Options_Change(this);
}

// E.g. folder "C:\exp\", name "cast1", cast info checked, direction D, start "0.5", interval "1",
// decimal '.' gives "C:\exp/cast1_D_05_1" plus the format ending. An empty folder gives an empty
// string; an empty name gives the bare folder, without an ending.
QString TwizExport::FileName() const {
  const QString folder = StripTrailing(File_Path->currentText(), u"\\/"_s);
  const QString name = File_Name->currentText();
  if (folder.isEmpty()) return QString();
  if (name.isEmpty()) return folder;
  QString result = folder + u'/' + name;
  if (File_Append_CastInfo->isChecked()) {
    const QString dec = ::FormatSettings().DecimalSeparator;
    // The decimal separator is removed so the numbers add no extra dots to the name: "0.5" becomes
    // "05".
    auto number = [&](const TtqEdit *Edit) { return QString(Edit->text()).remove(dec); };
    result += u'_' + Options_Cast_Direction->currentText() + u'_' + number(Options_Cast_Start) + u'_' +
              number(Options_Cast_Interval);
  }
  return result + ExportFormatEndings[Format()];
}

// Backslashes become '/'. The folder keeps its trailing slash, which FileName strips again. The
// name loses its format ending or extension. An empty part leaves its box unchanged.
void TwizExport::SetFileName(const QString &Value) {
  QString path = Value;
  path.replace(u'\\', u'/');
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = slash >= 0 ? path.left(slash + 1) : QString();
  const QString name = slash >= 0 ? path.mid(slash + 1) : path;
  if (!folder.isEmpty()) File_Path->setCurrentText(folder);
  if (!name.isEmpty()) File_Name->setCurrentText(WithoutExtension(name));
  // Caret at 0 shows the start of a long name.
  File_Name->lineEdit()->setCursorPosition(0);
  File_Change(nullptr);
}

TksExportOptions TwizExport::Options() const {
  TksExportOptions o;
  o.Message = Options_Message->currentText();
  o.Vessel = Options_Vessel->currentText();
  o.Latitude = GeodeticToFloatDef(Options_Latitude->text(), 0, MissingDouble);
  o.Longitude = GeodeticToFloatDef(Options_Longitude->text(), 0, MissingDouble);
  // The text is read as an absolute value, so "-2" gives 2, and text that does not parse gives 0.
  o.Cast.Start = float(std::fabs(StrToFloatDef(Options_Cast_Start->text().trimmed(), 0)));
  o.Cast.Interval = float(std::fabs(StrToFloatDef(Options_Cast_Interval->text().trimmed(), 0)));
  // Direction index clamped to 0..2, so no selection (-1) gives 0.
  o.Cast.Direction = TksCastDirection(std::clamp(Options_Cast_Direction->currentIndex(), 0, 2));
  // Upper-cases the text, passes it through DecodeCharCodes and keeps the first character, e.g.
  // "dmy" gives 'D'; an empty result gives a null QChar.
  auto first = [](const QComboBox *Box) {
    const QString s = DecodeCharCodes(Box->currentText().toUpper());
    return s.isEmpty() ? QChar() : s[0];
  };
  o.DateOrder = first(FormatSettings_Date_Order);
  o.DateSeparator = first(FormatSettings_Date_Separator);
  o.TimeSeparator = first(FormatSettings_Time_Separator);
  o.DecimalSeparator = first(FormatSettings_Decimal_Separator);
  return o;
}

// Labels in the same parent whose buddy is Control follow its enabled state, so a disabled box
// never keeps a live caption.
void TwizExport::EnableBox(QWidget *Control, bool Enabled) {
  Control->setEnabled(Enabled);
  for (QLabel *l : Control->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
    if (l->buddy() == Control) l->setEnabled(Enabled);
}

void TwizExport::Options_Change(TObject *) {
  // FChanging blocks re-entry while the boxes below are being changed; TDone lowers it again on
  // every exit, including an exception.
  if (FChanging) return;
  ++FChanging;
  struct TDone {
    int &n;
    ~TDone() { --n; }
  } done{FChanging};
  const TksExportFormat f = Format();
  const TEnabling &e = kEnabling[f];
  EnableBox(Options_Message, e.Header);
  EnableBox(Options_Vessel, e.Vessel);
  EnableBox(Options_Latitude, e.Position);
  EnableBox(Options_Longitude, e.Position);
  // Each note follows its boxes. The cast edits are not disabled here, so their notes only mirror
  // whatever state those edits already have.
  Options_Position_Note->setEnabled(Options_Latitude->isEnabled() && Options_Longitude->isEnabled());
  Options_Cast_Start_Note->setEnabled(Options_Cast_Start->isEnabled());
  Options_Cast_Interval_Note->setEnabled(Options_Cast_Interval->isEnabled());
  // The conventions group is hidden for the Kestrane format and for any preset that brings a
  // locale of its own.
  FormatSettings->setVisible(f != ksExportKestrane && ExportPresets[f].Locale.isEmpty());
  // The decimal separator box is disabled for presets whose field delimiter is a comma.
  EnableBox(FormatSettings_Decimal_Separator, ExportPresets[f].Delimiter != u',');
  // The remembered conventions come with a change of format, not with every edit of the header.
  if (Catalog && int(f) != FLoadedFormat) {
    // Conventions are loaded only when the format differs from the last one loaded; header edits
    // also run this method, and reloading then would overwrite the user's choices.
    FLoadedFormat = int(f);
    try {
      const QString section = FormatSection(f);
      const TFormatSettings &fs = ::FormatSettings();
      // The default is the short date format. Upper-cased, "dd/MM/yyyy" starts with 'D' and
      // selects "DMY", "M/d/yyyy" selects "MDY", and a 'Y' selects "YMD"; any other first
      // character leaves the box as it is.
      const QString order =
          DecodeCharCodes(Catalog->ReadRegistryString(section, u"Date_Order"_s, fs.ShortDateFormat).toUpper());
      const QString orders[] = {u"DMY"_s, u"MDY"_s, u"YMD"_s};
      if (!order.isEmpty())
        if (const int i = QStringLiteral("DMY").indexOf(order[0]); i >= 0)
          FormatSettings_Date_Order->setCurrentIndex(FormatSettings_Date_Order->findText(orders[i]));
      FormatSettings_Date_Separator->setCurrentText(
          Catalog->ReadRegistryString(section, u"Date_Separator"_s, QString(fs.DateSeparator)));
      FormatSettings_Time_Separator->setCurrentText(
          Catalog->ReadRegistryString(section, u"Time_Separator"_s, QString(fs.TimeSeparator)));
      FormatSettings_Decimal_Separator->setCurrentText(
          Catalog->ReadRegistryString(section, u"Decimal_Separator"_s, u"."_s));
    } catch (const Exception &) {
      // remembered conventions are a convenience; the boxes keep what they show
    }
  }
  File_Change(nullptr);
}

// A latitude within ±90°, a longitude within ±180°: a reading outside (a GPS's "5030.5") is no position.
static bool PositionInRange(double Value, bool Latitude) { return std::fabs(Value) <= (Latitude ? 90 : 180); }

// Text that does not parse, or is out of range, is left as typed so page validation can report it.
// A valid value is rewritten with two-digit latitude or three-digit longitude degrees and a
// hemisphere letter.
void TwizExport::Position_Exit(TObject *Sender) {
  auto *edit = dynamic_cast<TtqEdit *>(Sender);
  if (!edit) return;
  double v;
  if (!ParseGeodetic(v, edit->text(), 0) || !PositionInRange(v, edit == Options_Latitude)) return;
  edit->setText(FormatGeodetic(v, edit == Options_Latitude ? u"DD MM.MMM N"_s : u"DDD MM.MMM E"_s));
  Options_Change(Sender);
}

// Always accepted: digits, the decimal separator, backspace, tab, line feed, carriage return and
// escape. A sign is accepted only at caret 0. Space, quotes, the degree sign and N/S/E/W are
// accepted only at the end of the text, so "50 30.5N" can be typed in order. Every other key is
// replaced by QChar(0). Without an edit the caret counts as both start and end.
void TwizExport::GeodeticKeyPress(TObject *Sender, QChar &Key) {
  auto *edit = dynamic_cast<TtqEdit *>(Sender);
  const char16_t k = Key.unicode();
  if ((k >= u'0' && k <= u'9') || Key == ::FormatSettings().DecimalSeparator) return;
  if (k == 8 || k == 9 || k == 10 || k == 13 || k == 27) return;
  const int caret = edit ? edit->cursorPosition() : 0;
  const bool atStart = caret == 0, atEnd = !edit || caret == edit->text().size();
  if ((k == u'+' || k == u'-') && atStart) return;
  const QChar up = Key.toUpper();
  if ((k == u' ' || k == u'"' || k == u'\'' || k == 0xB0 || up == u'N' || up == u'S' || up == u'E' || up == u'W') &&
      atEnd)
    return;
  Key = QChar(0);
}

// Shows only the part after the last '/', e.g. "eg. cast1_D_05_1" plus the ending; empty while
// cast info is unchecked.
void TwizExport::File_Change(TObject *) {
  QString example;
  if (File_Append_CastInfo->isChecked()) {
    const QString name = FileName();
    example = u"eg. "_s + name.mid(name.lastIndexOf(u'/') + 1);
  }
  File_Example_CastInfo->setText(example);
}

void TwizExport::File_Path_Click(TObject *) {
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Folder;
  r.Title = u"Select folder to save exported files into"_s;
  r.InitialDir = File_Path->currentText();
  // A cancelled dialog, an empty result or a folder that does not exist leaves the path unchanged.
  if (!Dialogs().FileDialog(r) || r.Result.isEmpty() || !QDir(r.Result).exists()) return;
  File_Path->setCurrentText(r.Result);
  ComboAddTextToItems(static_cast<TtqComboBox *>(File_Path));
}

void TwizExport::File_Name_Click(TObject *) {
  TFileDialogRequest r;
  r.kind = TFileDialogRequest::Save;
  r.Title = u"Export File"_s;
  r.Filter = FileFilter();
  // The filter is 1-based and lists the formats in enum order, so the current format's type is
  // preselected.
  r.FilterIndex = int(Format()) + 1;
  r.InitialDir = StripTrailing(File_Path->currentText(), u"\\/"_s);
  const QString ending = ExportFormatEndings[Format()];
  // The default extension is the text after the last dot of the format ending.
  r.DefaultExt = ending.mid(ending.lastIndexOf(u'.') + 1);
  // An empty name starts the dialog blank rather than with the bare ending.
  r.FileName = File_Name->currentText().isEmpty() ? QString() : File_Name->currentText() + ending;
  if (!Dialogs().FileDialog(r) || r.Result.isEmpty()) return;
  // The chosen name's ending tells the format, as the dialog's file type did.
  if (const int f = FormatOfName(r.Result); f >= 0 && f != int(Format())) SetFormat(TksExportFormat(f));
  // The format ending, or failing that the extension, is removed before the chosen name is split
  // into folder and file name; SetFileName then sets both again and refreshes the example.
  const QFileInfo chosen(WithoutExtension(r.Result));
  File_Path->setCurrentText(chosen.path());
  ComboAddTextToItems(static_cast<TtqComboBox *>(File_Path));
  File_Name->setCurrentText(chosen.fileName());
  ComboAddTextToItems(static_cast<TtqComboBox *>(File_Name));
  SetFileName(chosen.path() + u'/' + chosen.fileName());
}

// A null Page checks both pages. Only enabled controls are checked, in the order below, and the
// first failure is reported and returned through ShowPageError.
bool TwizExport::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  if (!TCustomKestraneWizard::ValidatePage(Sender, Page, Prompt)) return false;
  if (!Page || Page == Options_Page) {
    if (Options_Format->isEnabled() && Options_Format->ItemIndex() < 0)
      return ShowPageError(Options_Format, Prompt, u"Format not selected"_s);
    if (Options_Message->isEnabled() && Options_Message->currentText().trimmed().isEmpty())
      return ShowPageError(Options_Message, Prompt, u"Header not Defined"_s); // named as its box is labelled
    if (Options_Vessel->isEnabled() && Options_Vessel->currentText().trimmed().isEmpty())
      return ShowPageError(Options_Vessel, Prompt, u"Vessel not Defined"_s);
    double v;
    if (Options_Latitude->isEnabled() &&
        (!ParseGeodetic(v, Options_Latitude->text(), 0) || !PositionInRange(v, true)))
      return ShowPageError(Options_Latitude, Prompt, u"Latitude not Defined"_s);
    if (Options_Longitude->isEnabled() &&
        (!ParseGeodetic(v, Options_Longitude->text(), 0) || !PositionInRange(v, false)))
      return ShowPageError(Options_Longitude, Prompt, u"Longitude not Defined"_s);
    if (Options_Cast_Start->isEnabled() && !IsNumber(Options_Cast_Start->text()))
      return ShowPageError(Options_Cast_Start, Prompt, u"Cast Start not Defined"_s);
    if (Options_Cast_Interval->isEnabled() && !IsNumber(Options_Cast_Interval->text()))
      return ShowPageError(Options_Cast_Interval, Prompt, u"Cast Interval not Defined"_s);
    if (Options_Cast_Direction->isEnabled() && Options_Cast_Direction->currentIndex() < 0)
      return ShowPageError(Options_Cast_Direction, Prompt, u"Cast Direction not Defined"_s);
  }
  if (!Page || Page == Files_Page) {
    // Trailing slashes are stripped first, so a folder of only slashes counts as empty; likewise a
    // name made only of dots counts as empty.
    if (StripTrailing(File_Path->currentText(), u"\\/"_s).isEmpty())
      return ShowPageError(File_Path, Prompt, u"Export directory not defined"_s);
    if (StripTrailing(File_Name->currentText(), u"."_s).isEmpty())
      return ShowPageError(File_Name, Prompt, u"Export filename not defined"_s);
  }
  return true;
}

// The first position among the records the filter keeps, from the file's latitude and longitude
// columns (a GPS's fixes, or plain columns of those titles); false when it holds none.
static bool FilePosition(TksFile *File, double &Latitude, double &Longitude) {
  // Columns typed as latitude or longitude are preferred, the first of each type wins, and columns
  // titled "Latitude" or "Longitude" are the fallback. The first unfiltered row with both values
  // present and in range supplies the position.
  int iLat = -1, iLon = -1;
  for (int i = 0; i < File->Columns()->Count(); ++i) {
    const TNMEADataType type = File->Columns()->Items(i)->DataType();
    if (type == ntLatitude && iLat < 0) iLat = i;
    if (type == ntLongitude && iLon < 0) iLon = i;
  }
  if (iLat < 0) iLat = File->Columns()->IndexOfName(u"Latitude"_s);
  if (iLon < 0) iLon = File->Columns()->IndexOfName(u"Longitude"_s);
  if (iLat < 0 || iLon < 0) return false;
  for (int r = 0; r < File->DataCount(); ++r) {
    if (File->Filtered(r)) continue;
    const double lat = File->GetValue(iLat, r), lon = File->GetValue(iLon, r);
    if (IsMissing(lat) || IsMissing(lon) || !PositionInRange(lat, true) || !PositionInRange(lon, false)) continue;
    Latitude = lat;
    Longitude = lon;
    return true;
  }
  return false;
}

void TwizExport::Prepare(const QString &sCaption, TksFile *ActiveFile) {
  // CreateForm runs on every Prepare. Without a file, the boxes keep what the last use left.
  CreateForm();
  setWindowTitle(sCaption);
  if (!ActiveFile) return;
  TksHeaderStringList *header = ActiveFile->Header();
  // The file's own site, or none: never the header of an earlier export (its list still offers it).
  Options_Message->setCurrentText(header->GetKey(vhSiteInfo));
  QString latitude = header->GetKey(vhLatitude), longitude = header->GetKey(vhLongitude);
  // where the header has no position, the one the file's records hold
  if (double lat, lon; (latitude.isEmpty() || longitude.isEmpty()) && FilePosition(ActiveFile, lat, lon)) {
    if (latitude.isEmpty()) latitude = FormatGeodetic(lat, u"DD MM.MMM N"_s);
    if (longitude.isEmpty()) longitude = FormatGeodetic(lon, u"DDD MM.MMM E"_s);
  }
  // A file without a position gets none: never the one of an earlier export.
  Options_Latitude->setText(latitude);
  Options_Longitude->setText(longitude);
  const QFileInfo file(ActiveFile->FileName());
  // A remembered folder is kept unless it is empty or no longer exists; the name always becomes
  // the file's own, without its ending.
  if (File_Path->currentText().isEmpty() || !QDir(File_Path->currentText()).exists())
    File_Path->setCurrentText(file.path());
  File_Name->setCurrentText(WithoutExtension(file.fileName()));
  File_Name->lineEdit()->setCursorPosition(0);
  // Applies enabling and the example name for the filled boxes, since setting texts above does not
  // run Options_Change through the latitude or longitude edits.
  Options_Change(nullptr);
}

// Fills the wizard from ActiveFile, then shows it through the base wizard and returns its result.
bool TwizExport::Execute(const QString &sCaption, TksFile *ActiveFile) {
  Prepare(sCaption, ActiveFile);
  return TCustomWizard::Execute(true, 0);
}
