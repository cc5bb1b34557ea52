// The recording wizard's page flow: formats, type, modes, the live preview, the NMEA sentences
// and the file naming.
#include "Clock.h"
#include "Codec1252.h"
#include "DateUtils.h"
#include "ExceptionGuard.h"
#include "ksRecordingWizard.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace {

// The pattern the label beside "Every:" names.
QString PeriodLabel(const QString &Every) {
  // Week is answered with fixed text before any naming is built; every other choice takes its
  // pattern from a naming set to that period's minutes.
  if (Every.compare(u"Week"_s, Qt::CaseInsensitive) == 0)
    return u"using \"YYYY\" followed by the ISO 8601 Week Number"_s;
  TksFileNaming n;
  n.SetAutoPeriod(RecordingPeriodMinutes(Every));
  QString pattern = n.GetDefaultDateTimeFormat();
  // Hour shows this pattern in place of the naming's default, whatever that default is.
  if (Every.compare(u"Hour"_s, Qt::CaseInsensitive) == 0) pattern = u"YYYYMMDD_HHNN"_s;
  return u"using \"%1\" format"_s.arg(pattern);
}
} // namespace

void TwizRecord::FormCreate(TObject *Sender) {
  // Both flags are set before the base FormCreate runs, so they are already in place while it
  // builds the form.
  Show_GenericInstrument = true;
  Show_InitString = true;
  TCustomConnectionWizard::FormCreate(Sender);
  // The type list is the first five format type names, with entry 0 shown as <Select>; later code
  // treats index 3 as NMEA sentences.
  QStringList types = FormatTypeNames.mid(0, 5);
  types[0] = u"<Select>"_s;
  SetControlItemStrings(Format_Type, types, types[0]);
  QString path;
  // Without a catalog the folder starts empty; FormSave writes it back under the same section and
  // key.
  if (Catalog) path = Catalog->ReadRegistryString(u"Recording"_s, u"Path"_s);
  File_Path->setEditText(path);
  // Each naming field starts from the default naming, except the subfolder, which always starts as
  // the %YYYYMMDD% pattern.
  const TksFileNaming &d = DefaultFileNaming;
  File_SubFolder->setText(u"%YYYYMMDD%"_s);
  File_Name_Prefix->setText(d.FilePrefix());
  File_Name_Suffix->setText(d.FileSuffix());
  File_Name_Index->setText(QString::number(d.FileStartIndex()));
  File_Index_Format->setText(d.NumberFormat());
  File_DateTime_Format->setText(d.DateTimeFormat());
  File_MaxRecords->setText(QString::number(d.FileMaxRecords()));
  // FChanging is raised so that File_Change, which returns at once while it is nonzero, does
  // nothing if this selection triggers it.
  ++FChanging;
  File_Periodic_Every->setCurrentText(u"Day"_s);
  --FChanging;
  // The three naming choices follow the default naming's AutoName; with fnNone none is checked,
  // and the Files_Page check rejects that while the naming panel shows.
  File_Periodic->setChecked(d.AutoName() == fnPeriodic);
  File_StartTime->setChecked(d.AutoName() == fnStartTime);
  File_Auto_Number->setChecked(d.AutoName() == fnAutoNumber);
}

void TwizRecord::FormShow(TObject *Sender) {
  // The update handlers run before the base FormShow, so the pages' enabled states and the file
  // example are set by the time it shows the first page.
  SetOptions(woWizard);
  Interrupt_Panel->hide();
  // The instrument page is both hidden and disabled, so the page flow passes over it.
  Instrument_Page->SetTabVisible(false);
  Instrument_Page->SetEnabled(false);
  Format_Update(this);
  Mode_Change(this);
  File_Change(this);
  TCustomConnectionWizard::FormShow(Sender);
  // Set after the base FormShow, so this caption is the one that stays.
  Cancel->setText(u"Close"_s);
}

void TwizRecord::FormHide(TObject *Sender) {
  // The packet lets go of the instrument whenever the wizard hides, so it stops receiving its
  // data.
  FPacket->SetInstrument(nullptr);
  TCustomConnectionWizard::FormHide(Sender);
}

void TwizRecord::FormSave(TObject *Sender) {
  TCustomConnectionWizard::FormSave(Sender);
  // The folder is stored after the base save; without a catalog it is not kept.
  if (Catalog) Catalog->WriteRegistryString(u"Recording"_s, u"Path"_s, File_Path->currentText());
}

void TwizRecord::ApplyInstrumentNode(const TXMLNode &Node) {
  TCustomConnectionWizard::ApplyInstrumentNode(Node);
  FFormatsXML = Node ? SelectNode(Node, u"./Recording"_s) : TXMLNode();
  Format_Update(this);
  // With no type formats, or nothing chosen yet, the format named like the instrument type is
  // picked; findText gives -1 when absent and 0 for the placeholder, and both fall back to min(1,
  // count-1): index 1, the first real format, or 0 when the list holds only the placeholder.
  if (!FFormatsXML || Format->currentIndex() <= 0) {
    const int i = Format->findText(Instrument_Type(), Qt::MatchFixedString);
    Format->setCurrentIndex(i > 0 ? i : std::min(1, Format->count() - 1));
  }
  // Rapid mode downloads and clears the memory: the type must have both commands.
  TksLoggerCommands commands;
  if (Node) commands.Read(SelectNode(Node, u"./Download"_s));
  // Rapid needs the mode page enabled, Rapid allowed, and both the download and the clear command
  // non-empty; its panel is enabled only when Rapid is also checked.
  const bool rapid =
      FModeEnabled && FRapidAllowed && !commands.Download.Command.isEmpty() && !commands.Clear.Command.isEmpty();
  Mode_Rapid->setEnabled(rapid);
  Rapid_Panel->setEnabled(rapid && Mode_Rapid->isChecked());
}

void TwizRecord::InstrumentTypeLoaded(const QString &Name) {
  TCustomConnectionWizard::InstrumentTypeLoaded(Name);
  // Once the type is loaded the selected format is read again, so the columns and format type
  // follow the new type.
  Format_Change(this);
}

void TwizRecord::Format_Update(TObject *) {
  // The text shown is kept so it can stay selected after the list is rebuilt; the placeholder is
  // always entry 0, so a real choice always has an index above 0.
  const QString shown = Format->currentText();
  QStringList names;
  if (FFormatsXML)
    for (const TXMLNode &f : SelectNodes(FFormatsXML, u"./Format"_s)) {
      const QString name = ReadNodeAttribute(f, u"Name"_s, QString());
      if (!name.isEmpty() && !names.contains(name)) names << name;
    }
  // The catalog's formats are used only when the type has no Recording node at all.
  if (!FFormatsXML && Catalog)
    if (TStrings *all = Catalog->GetFormats(ftAll))
      for (int i = 0; i < all->Count(); ++i)
        names << all->Strings(i);
  // A type whose Recording node names no formats gets only Generic Format, not the catalog's list.
  if (!FFormatsXML || names.isEmpty()) names.prepend(u"Generic Format"_s);
  names.prepend(u"<Select Format>"_s);
  SetControlItemStrings(Format, names, shown);
}

void TwizRecord::Format_Change(TObject *) {
  const QString name = Format->currentText();
  TXMLNode node;
  if (FFormatsXML) {
    // When several Format nodes share the name, the last one wins; the catalog is asked only when
    // a real entry is selected.
    for (const TXMLNode &f : SelectNodes(FFormatsXML, u"./Format"_s))
      if (ReadNodeAttribute(f, u"Name"_s, QString()) == name) node = f;
  } else if (Catalog && Format->currentIndex() > 0)
    node = Catalog->GetFormatNode(name);
  const QString type = node ? ReadNodeText(node, u"Type"_s, FormatTypeNames.value(FColumns->FormatType()))
                            : FormatTypeNames.value(FColumns->FormatType());
  // Without a node, or a node without Type, the type stays the current columns' type; Format_Type
  // changes only for a real format whose type name has an index above 0.
  const int index = IndexOfText(type, FormatTypeNames, -1, 1);
  if (Format->currentIndex() > 0 && index > 0) Format_Type->setCurrentIndex(index);
  // The fixed breaks and columns are cleared before the new format loads, so nothing of the
  // previous one stays.
  Fixed_Frame->Clear();
  FColumns->Clear();
  // An NMEA format (type index 3) fills the definitions list FNMEA[0] from its NMEAString leaders
  // and copies them into the received list FNMEA[1], so sentences can be chosen without a scan;
  // the type is locked.
  if (node && Format_Type->currentIndex() == 3) {
    Format_Type->setEnabled(false);
    NMEA_Tree->clear();
    for (auto &l : FNMEA)
      l->Clear();
    for (const TXMLNode &s : SelectNodes(node, u"./NMEAString"_s)) {
      const QString leader = ReadNodeAttribute(s, u"Leader"_s, QString());
      if (!leader.isEmpty()) FNMEA[0]->AddObject(leader, nullptr);
    }
    for (int i = 0; i < FNMEA[0]->Count(); ++i)
      FNMEA[1]->AddObject(FNMEA[0]->Strings(i), FNMEA[0]->Objects(i));
  } else if (node && SelectNode(node, u"./Columns"_s)) {
    // A format with a Columns node locks the type and takes its columns, delimiters, quote and
    // parse options from the XML.
    Format_Type->setEnabled(false);
    FColumns->LoadFromXML(node);
    Delimiters_Frame->SetList([&] {
      TSysCharSet set;
      for (QChar c : DecodeCharCodes(FColumns->GetDelimiters()))
        set.Include(c.unicode());
      return set;
    }());
    Delimiters_Frame->SetQuoteChar(FColumns->QuoteChar());
    Delimiters_Frame->SetParseOptions(FColumns->ParseOptions());
    for (int i = 0; i < FColumns->Count(); ++i) {
      const TksColumn *c = FColumns->Items(i);
      // A column with a start adds a break at its last character, start + width - 1: start 5 and
      // width 3 give 7; a column with only a width adds that width.
      if (c->ColStart() > 0)
        Fixed_Frame->AddColumn(c->ColStart() + c->ColWidth() - 1);
      else if (c->ColWidth() >= 0)
        Fixed_Frame->AddWidth(c->ColWidth());
    }
  } else {
    // Any other format leaves the type editable and brings back the columns stored by
    // SetStoredColumns, if any.
    Format_Type->setEnabled(true);
    ApplyStoredColumns();
  }
  Format_Type_Change(this);
}

void TwizRecord::SetStoredColumns(const TksColumns *Value) {
  FStoredColumns.reset();
  // Empty, ftAll and NMEA column sets are not kept; a kept copy replaces the current columns at
  // once, and again each time a format without its own definition is chosen.
  if (!Value || Value->Count() == 0 || Value->FormatType() == ftAll || Value->FormatType() == ftNMEA) return;
  FStoredColumns = std::make_unique<TksColumns>();
  FStoredColumns->Assign(*Value);
  FColumns->Clear();
  ApplyStoredColumns();
  Format_Type_Change(this);
}

void TwizRecord::ApplyStoredColumns() {
  if (!FStoredColumns) return;
  // The entry's index is the enum's value, since the list is FormatTypeNames in order.
  Format_Type->setCurrentIndex(int(FStoredColumns->FormatType()));
  Delimiters_Frame->SetList(FStoredColumns->DelimiterList());
  Delimiters_Frame->SetQuoteChar(FStoredColumns->QuoteChar());
  Delimiters_Frame->SetParseOptions(FStoredColumns->ParseOptions());
  FColumns->Assign(*FStoredColumns);
}

void TwizRecord::Format_Type_Change(TObject *) {
  if (FChanging || !FBuilt) return;
  const TksFormatType t = FormatType();
  const bool shown = FShowFormat && Format_Page->Enabled();
  // Pages open only while the format is shown and its page is enabled: the delimited page for
  // delimited and Kestrane types, the fixed page for fixed, the NMEA page for NMEA.
  Delimited_Page->SetEnabled(shown && (t == ftDelimited || t == ftKestrane));
  Fixed_Page->SetEnabled(shown && t == ftFixed);
  NMEA_Page->SetEnabled(shown && t == ftNMEA);
  Delimiters_Panel->setVisible(t == ftDelimited);
  Columns_Grid->SetColTitles(QStringList{t == ftFixed ? u"Width"_s : u"Column"_s, u"Title"_s, u"Units"_s, u"Type"_s});
  // Columns_Grid is one widget shared by two pages; it is reparented and added to the layout only
  // when its page changes.
  QWidget *page = t == ftFixed ? static_cast<QWidget *>(Fixed_Page) : static_cast<QWidget *>(Delimited_Page);
  if (Columns_Grid->parentWidget() != page) {
    Columns_Grid->setParent(page);
    if (auto *l = qobject_cast<QBoxLayout *>(page->layout())) l->addWidget(Columns_Grid, 1);
    Columns_Grid->show();
  }
  // For fixed widths no column is frozen, because column 0 then holds an editable width instead of
  // a row number.
  Columns_Grid->SetFixedCols(t == ftFixed ? 0 : 1);
  // Editing follows whether the type can be changed, so columns loaded from a format definition
  // stay read-only.
  Columns_Grid->SetOptions(Format_Type->isEnabled() ? Columns_Grid->Options() | goEditing
                                                    : Columns_Grid->Options() & ~TGridOptions(goEditing));
  // The preview packet frames lines with the same start and end strings the recording will use.
  FPacket->SetStartString(Record_Start->currentText());
  FPacket->SetEndString(Record_End->currentText());
  // Every cached split is marked stale, so Preview_Update splits each row again under the new type
  // and settings.
  std::fill(FSplit.begin(), FSplit.end(), false);
  Preview_Update();
}

void TwizRecord::Mode_Change(TObject *) {
  if (!FBuilt) return;
  const bool E = Mode_Page->Enabled();
  // A disabled mode button greys its label too.
  for (auto [b, l] : {std::pair{Mode_TimeSeries, Mode_TimeSeries_Label},
                      std::pair{Mode_Profiling, Mode_Profiling_Label}, std::pair{Mode_Rapid, Mode_Rapid_Label}}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, b->isEnabled() ? palette().color(QPalette::WindowText) : QColor(Qt::gray));
    l->setPalette(p);
  }
  // With the mode page disabled, recording counts as time series: the naming and time stamp panels
  // show and profiling's hides.
  const bool series = Mode_TimeSeries->isChecked() || !E;
  const bool rapid = Mode_Rapid->isChecked() && E;
  File_Naming_Panel->setEnabled(series);
  File_Naming_Panel->setVisible(series);
  Profiling_Panel->setEnabled(Mode_Profiling->isChecked() && E);
  Rapid_Panel->setEnabled(rapid);
  // In Rapid mode series is false, so the time stamp panel is hidden and disabled, and the
  // profiling panel shows but stays disabled beside the Rapid panel.
  TimeStamp_Panel->setEnabled(!rapid);
  TimeStamp_Panel->setVisible(series);
  Profiling_Panel->setVisible(!series);
  Rapid_Panel->setVisible(rapid);
  // Without its options the format page would show only its header: it is skipped.
  Format_Page->SetEnabled(!rapid && FShowFormat);
  Format_Type_Change(this);
}

void TwizRecord::NextExecute(TObject *Sender) {
  // Leaving the format page is refused, with a prompt, when its check fails; each Next then
  // attaches the packet to the current instrument and logs that data is awaited on its port.
  if (Pages->ActivePage() == Format_Page && !ValidatePage(this, Format_Page, true)) return;
  if (TksInstrument *i = Instrument()) {
    Log(this, i->PortName(), u"Awaiting Data ..."_s);
    FPacket->SetInstrument(i);
  }
  TCustomConnectionWizard::NextExecute(Sender);
}

bool TwizRecord::ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) {
  // Each check hands its control and message to ShowPageError and returns its result, so only the
  // first failing check on a page is reported.
  if (!TCustomConnectionWizard::ValidatePage(Sender, Page, Prompt)) return false;
  if (Page == Mode_Page && Mode_Page->Enabled() && !Mode_TimeSeries->isChecked() && !Mode_Profiling->isChecked() &&
      !Mode_Rapid->isChecked())
    return ShowPageError(Mode_TimeSeries, Prompt, u"Select recording mode"_s);
  // The format checks apply only while the format page is shown and enabled and a format can still
  // be chosen.
  if (Page == Format_Page && FShowFormat && Format_Page->Enabled() && Format->isEnabled()) {
    if (Format->currentIndex() <= 0) return ShowPageError(Format, Prompt, u"Format not selected"_s);
    if (Format_Type->currentIndex() <= 0) return ShowPageError(Format_Type, Prompt, u"Format Type not selected"_s);
  }
  // Delimiters are checked only while their panel shows, which Format_Type_Change allows for the
  // delimited type alone.
  if (Page == Delimited_Page && !Delimiters_Panel->isHidden() && Delimiters_Frame->isEnabled() &&
      Delimiters_Frame->List().Empty())
    return ShowPageError(Delimiters_Frame, Prompt, u"At least one delimiter should be defined"_s);
  if (Page == Fixed_Page && Fixed_Frame->isEnabled() && Fixed_Frame->ColumnCount() == 0)
    return ShowPageError(Fixed_Frame, Prompt, u"At least one Fixed Column should be defined"_s);
  // NMEA needs at least one sentence in the selected list FNMEA[2].
  if (Page == NMEA_Page && NMEA_Tree->isEnabled() && FNMEA[2]->Count() == 0)
    return ShowPageError(NMEA_Tree, Prompt, u"At least one NMEA message should be selected"_s);
  if (Page == Options_Page) {
    bool ok = false;
    if (!Profiling_Panel->isHidden() && Profiling_Panel->isEnabled()) {
      const double depth = Profiling_Start_Depth->text().toDouble(&ok);
      // A depth of zero is refused as well as text that is not a number.
      if (!ok || depth == 0)
        return ShowPageError(Profiling_Start_Depth, Prompt, u"Enter valid Profiling Start Depth"_s);
    }
    // TextToInt's default of 0 makes a blank or non-numeric delay fail the ten-second minimum.
    if (!Rapid_Panel->isHidden() && Rapid_Panel->isEnabled() && TextToInt(Rapid_Delay->text(), 0) < 10)
      return ShowPageError(Rapid_Delay, Prompt, u"Enter valid Rapid Mode Delay (%1 Secs or more)"_s.arg(10));
  }
  if (Page == Files_Page) {
    QString folder = File_Path->currentText().trimmed();
    // Trailing separators are removed, but a lone '/' is kept: "C:\data\" becomes "C:\data", "\"
    // becomes empty and fails, "/" stays.
    while (folder.endsWith(u'\\') || (folder.size() > 1 && folder.endsWith(u'/')))
      folder.chop(1);
    if (folder.isEmpty()) return ShowPageError(File_Path, Prompt, u"Export directory not defined"_s);
    if (!File_Naming_Panel->isHidden() && !File_Periodic->isChecked() && !File_StartTime->isChecked() &&
        !File_Auto_Number->isChecked())
      return ShowPageError(File_Periodic, Prompt, u"Select auto-naming method"_s);
    try {
      // The naming is built from the page; a bad number format is reported against the index
      // format field.
      FileNaming().CheckNumberFormat();
    } catch (const Exception &e) {
      return ShowPageError(File_Index_Format, Prompt, e.Message());
    }
  }
  return true;
}

void TwizRecord::File_Change(TObject *) {
  if (FChanging || !FBuilt) return;
  ++FChanging;
  // TFinallyCall lowers FChanging on every exit, a throw included, so the guard above never stays
  // raised.
  TFinallyCall done{[&] { --FChanging; }};
  File_Periodic_Every->setEnabled(File_Periodic->isChecked());
  File_DateTime_Format->setEnabled(File_StartTime->isChecked());
  File_MaxRecords->setEnabled(File_Auto_Number->isChecked());
  File_Periodic_Label->setText(PeriodLabel(File_Periodic_Every->currentText()));
  // FIndexAsked keeps the start index the user typed, apart from the value shown after the last
  // update: typing 5 asks for 5, and if GetFileName moves the index on to 7, then 7 is shown and
  // settled, while later updates still start from 5.
  if (File_Name_Index->text() != FIndexSettled) FIndexAsked = File_Name_Index->text();
  TksFileNaming n = FileNaming();
  n.SetFileStartIndex(TextToInt(FIndexAsked, 1));
  // typing goes on while the pattern is half made: what is wrong shows in the example
  try {
    n.CheckNumberFormat();
    const QString name = n.GetFileName(0, false);
    File_Example->setText(u"Example: "_s + QFileInfo(name).fileName());
  } catch (const Exception &e) {
    File_Example->setText(e.Message());
  }
  File_Name_Index->setText(QString::number(n.FileIndex));
  FIndexSettled = File_Name_Index->text();
}

// ---- preview ----

void TwizRecord::Preview_Packet(TObject *, const QByteArray &Value) {
  // Each delivered packet is logged, becomes the fixed frame's sample, then goes either to the
  // NMEA lists or into the preview rows.
  const QString raw = DecodeAnsi(Value);
  const QString line = TrimChars(raw, kBlanks);
  Log(this, u"Received"_s, raw);
  // The sample the breaks are placed on: the line as it came, without its line end.
  QString sample = raw;
  while (sample.endsWith(u'\r') || sample.endsWith(u'\n'))
    sample.chop(1);
  // The fixed frame shows only the latest line as its sample.
  TStringList rows;
  rows.Add(sample);
  Fixed_Frame->Grid->SetRows(rows);
  if (Format_Type->currentIndex() == 3) {
    QString address, data, checksum;
    TNMEAString *s = nullptr;
    // While scanning, a parsed address is added to the definitions and the line is decoded only if
    // that entry carries an object; outside a scan, or when parsing fails, the line goes straight
    // to Decode.
    if (FNMEA_Scanning && ParseNMEASentence(line, address, data, checksum, Record_Start->currentText()))
      s = FNMEA[0]->Objects(FNMEA[0]->AddObject(address, nullptr)) ? FNMEA[0]->Decode(line) : nullptr;
    else
      s = FNMEA[0]->Decode(line);
    // A line that no definition decodes is left out of the NMEA view.
    if (!s) return;
    const QString leader = FNMEA[0]->Strings(FNMEA[0]->IndexOfObject(s));
    // A leader joins the received list once, and only if it is neither received nor selected yet.
    if (FNMEA_Scanning && FNMEA[1]->IndexOf(leader) < 0 && FNMEA[2]->IndexOf(leader) < 0)
      FNMEA[1]->AddObject(leader, s);
    NMEA_Update();
    return;
  }
  // Kept with its leading blanks: they are part of a fixed-width line's first column.
  FRows->Add(sample);
  // FRows, FSplits and FSplit grow together, one entry per row, as SplitRow indexes them by the
  // same row.
  FSplits.emplace_back();
  FSplit.push_back(false);
  Preview_Update();
  // Both preview grids move to the newest row.
  for (TtqGrid *g : {Preview_Grid, Fixed_Preview_Grid})
    g->SetRow(g->RowCount() - 1);
}

QStringList TwizRecord::SplitRow(int Row) {
  // A row is split once and cached until Format_Type_Change marks every split stale.
  if (FSplit[size_t(Row)]) return FSplits[size_t(Row)];
  TStringList fields;
  const QString line =
      FColumns->FormatType() == ftFixed ? FRows->Strings(Row) : TrimChars(FRows->Strings(Row), kBlanks);
  switch (FColumns->FormatType()) {
  case ftFixed:
    SplitFixedWidths(line, &fields, Fixed_Frame->ColWidths());
    break;
  case ftKestrane:
    ExtractNamedValues(line, &fields);
    break;
  case ftNMEA:
    fields.Add(line);
    break;
  default:
    SplitText(line, &fields, Delimiters_Frame->List(), Delimiters_Frame->QuoteChar(), Delimiters_Frame->ParseOptions());
  }
  QStringList r;
  for (int i = 0; i < fields.Count(); ++i)
    r << fields.Strings(i);
  // a line with more fields than columns adds columns while the user defines the format
  if (Format_Type->isEnabled() && FColumns->FormatType() != ftNMEA)
    while (FColumns->Count() < r.size())
      FColumns->Add(u"Column "_s + QString::number(FColumns->Count()));
  // Columns added above for a wider row are named by count: with one column, a three-field row
  // adds Column 1 and then Column 2.
  FSplits[size_t(Row)] = r;
  FSplit[size_t(Row)] = true;
  return r;
}

QString TwizRecord::CellText(int Col, const QString &Field) const {
  const TksColumn *c = FColumns->Items(Col);
  if (!c) return Field;
  try {
    bool ok = false;
    const double v = Field.trimmed().toDouble(&ok);
    // Numeric types show blank for text that is not a number: float 3.14159 shows 3.142 under
    // %.4g, and integer 2.5 rounds to 3.
    switch (c->DataType()) {
    case ntFloat:
      return ok ? QString::asprintf("%.4g", v) : QString();
    case ntInteger:
      return ok ? QString::number(qRound64(v)) : QString();
    case ntDay:
    case ntMonth:
    case ntHour:
    case ntMinute:
    case ntSecond:
      // Two digits for date and time parts, so 7 shows as 07.
      return ok ? FormatFloat(u"00"_s, v) : QString();
    case ntYear:
      return ok ? FormatFloat(u"0000"_s, v) : QString();
    case ntMilliSecond:
      return ok ? FormatFloat(u"000"_s, v) : QString();
    case ntLatitude:
    case ntLongitude: {
      const double d = GeodeticToFloat(Field, 0);
      // A position that cannot be read is shown as it came.
      if (IsMissing(d)) return Field;
      return FormatGeodetic(d, u"DD MM.MMM "_s + (c->DataType() == ntLatitude ? u"N"_s : u"E"_s));
    }
    default:
      return Field;
    }
  } catch (...) {
    // Any failure while formatting shows the field unchanged.
    return Field;
  }
}

void TwizRecord::Preview_Clear() {
  // The three row containers are emptied together, so they stay the same length.
  FRows->Clear();
  FSplits.clear();
  FSplit.clear();
  Preview_Update();
}

void TwizRecord::Preview_Update() {
  // Every row is split first, because splitting may add columns that the grid sizes below must
  // count.
  for (int r = 0; r < FRows->Count(); ++r)
    SplitRow(r);
  for (TtqGrid *g : {Preview_Grid, Fixed_Preview_Grid}) {
    g->SetColCount(FColumns->Count() + 1);
    // One column is added for the row numbers, and a header row plus at least one body row, which
    // holds Awaiting Data while there are no rows.
    g->SetRowCount(std::max(1, FRows->Count()) + 1);
    g->InvalidateGrid();
  }
  const bool spare = Format_Type->isEnabled();
  // While the type is editable a spare row stays below the last column for a new title: three
  // columns give 3 + 1 + 1 = 5 rows, none give 2.
  Columns_Grid->SetRowCount(std::max(1, FColumns->Count() + (spare ? 1 : 0)) + 1);
  Columns_Grid->InvalidateGrid();
}

void TwizRecord::Preview_GetCell(TObject *, int ACol, int ARow, QString &Value) {
  if (ARow == 0) {
    Value = ACol == 0 ? u"Row"_s : (FColumns->Items(ACol - 1) ? FColumns->Items(ACol - 1)->Title() : QString());
    return;
  }
  if (FRows->Count() == 0) {
    Value = ACol == 0 && ARow == 1 ? u"Awaiting Data"_s : QString();
    return;
  }
  if (ARow - 1 >= FRows->Count()) return;
  if (ACol == 0) {
    Value = QString::number(ARow);
    return;
  }
  // Splits are cached, so drawing a cell does not split its row again; fields past a row's end
  // show blank.
  const QStringList fields = SplitRow(ARow - 1);
  Value = ACol - 1 < fields.size() ? CellText(ACol - 1, fields[ACol - 1]) : QString();
}

void TwizRecord::Columns_GetCell(TObject *, int ACol, int ARow, QString &Value) {
  const bool fixed = FColumns->FormatType() == ftFixed;
  if (ARow == 0) {
    static const QStringList titles{u"Column"_s, u"Title"_s, u"Units"_s, u"Type"_s};
    Value = ACol == 0 && fixed ? u"Width"_s : titles.value(ACol);
    return;
  }
  const TksColumn *c = FColumns->Items(ARow - 1);
  switch (ACol) {
  case 0:
    if (fixed) {
      const TIntegerArray w = Fixed_Frame->ColWidths();
      // A width shows only while the row is inside both the width list and the frame's column
      // count.
      Value = ARow - 1 < w.size() && ARow - 1 < Fixed_Frame->ColumnCount() ? QString::number(w[ARow - 1]) : QString();
    } else
      Value = QString::number(ARow);
    break;
  case 1:
    Value = c ? c->Title() : QString();
    break;
  case 2:
    Value = c ? c->Units() : QString();
    break;
  case 3:
    // The type name is looked up by the type's enum value.
    Value = c ? NMEADataTypeNames[size_t(c->DataType())].toString() : QString();
    break;
  }
}

void TwizRecord::Columns_SetCell(TObject *, int ACol, int ARow, const QString &Value) {
  if (!Format_Type->isEnabled() || ARow < 1) return;
  TksColumn *c = FColumns->Items(ARow - 1);
  if (ACol == 1) {
    // A title typed in the spare row below the last column adds a column; a blank one adds
    // nothing.
    if (c)
      c->SetTitle(Value);
    else if (!Value.trimmed().isEmpty())
      FColumns->Add(Value.trimmed());
  } else if (ACol == 2 && c)
    c->SetUnits(Value);
  else if (ACol == 0 && FColumns->FormatType() == ftFixed) {
    const int w = TextToInt(Value, 0);
    if (w > 0) Fixed_Frame->AddWidth(w);
  }
  Preview_Update();
}

// ---- NMEA ----

void TwizRecord::NMEA_GetCell(TObject *, int ACol, int ARow, QString &Value) {
  if (ARow == 0) return;
  const int i = ARow - 1;
  if (i >= FNMEA[1]->Count()) return;
  const QString leader = FNMEA[1]->Strings(i);
  // The received list holds copies; receptions are counted on the definitions that decode.
  const int d = FNMEA[0]->IndexOf(leader);
  // With no definition of that leader, the received entry's own object is used.
  auto *s = static_cast<TNMEAString *>(d >= 0 ? FNMEA[0]->Objects(d) : FNMEA[1]->Objects(i));
  switch (ACol) {
  case 0:
    Value = leader;
    break;
  case 1:
    // Time and rate show only once the sentence has been received.
    Value = s && s->Received() > 0 ? FormatDateTime(u"hh:nn:ss"_s, s->Received()) : QString();
    break;
  case 2:
    Value = s && s->Received() > 0 ? FormatFloat(u"0.0"_s, s->Frequency()) : QString();
    break;
  case 3:
    Value = s && !s->Description().isEmpty() ? s->Description() : u"Unknown"_s;
    break;
  }
}

void TwizRecord::NMEA_Update() {
  NMEA_Grid->SetRowCount(std::max(1, FNMEA[1]->Count()) + 1);
  NMEA_Grid->InvalidateGrid();
  // Add buttons work on the received list, Clear and Remove on the tree of selected sentences.
  NMEA_Add->setEnabled(FNMEA[1]->Count() > 0);
  NMEA_AddAll->setEnabled(FNMEA[1]->Count() > 0);
  NMEA_Clear->setEnabled(NMEA_Tree->topLevelItemCount() > 0);
  NMEA_Remove->setEnabled(NMEA_Tree->topLevelItemCount() > 0);
}

void TwizRecord::NMEA_Select(const QString &Leader) {
  const int i = FNMEA[1]->IndexOf(Leader);
  if (i < 0) return;
  // The selected list takes its own copy before the received entry goes.
  const int k = FNMEA[2]->AddObject(Leader, FNMEA[1]->Objects(i));
  FNMEA[1]->Delete(i);
  const auto *s = static_cast<TNMEAString *>(FNMEA[2]->Objects(k));
  auto *node = new QTreeWidgetItem(NMEA_Tree, {Leader});
  // The sentence node's check follows its value rows, which all start checked.
  node->setFlags(node->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
  if (s)
    for (const TNMEAValue &v : s->Values()) {
      auto *child = new QTreeWidgetItem(node, {v.Name, v.Units.empty() ? QString() : v.Units.front().Name,
                                               NMEADataTypeNames[size_t(v.DataType)].toString(), QString()});
      child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
      child->setCheckState(0, Qt::Checked);
    }
  node->setExpanded(true);
  for (int c = 0; c < 2; ++c)
    NMEA_Tree->resizeColumnToContents(c);
  // The columns are cleared on every change of the selection.
  FColumns->Clear();
  NMEA_Update();
}

void TwizRecord::NMEA_Unselect(const QString &Leader) {
  const int i = FNMEA[2]->IndexOf(Leader);
  if (i < 0) return;
  FNMEA[1]->AddObject(Leader, FNMEA[2]->Objects(i));
  FNMEA[2]->Delete(i);
  // The tree is walked from its end, so removing an item does not shift the ones still to visit.
  for (int k = NMEA_Tree->topLevelItemCount() - 1; k >= 0; --k)
    if (NMEA_Tree->topLevelItem(k)->text(0) == Leader) delete NMEA_Tree->takeTopLevelItem(k);
  FColumns->Clear();
  NMEA_Update();
}

void TwizRecord::NMEA_ScanClick(TObject *) {
  // A scan empties the received and selected lists and the tree but keeps the definitions in
  // FNMEA[0]; Preview_Packet then collects each new leader.
  NMEA_Tree->clear();
  FNMEA[1]->Clear();
  FNMEA[2]->Clear();
  FColumns->Clear();
  FNMEA_Scanning = true;
  NMEA_Update();
}

// ---- dragging a sentence between the lists ----

bool TwizRecord::eventFilter(QObject *Watched, QEvent *Event) {
  // Events on the two lists' viewports go to NMEA_Drag first; the ones it handles stop here, the
  // rest go on to the base filter.
  if (Watched == NMEA_Grid->viewport() || Watched == NMEA_Tree->viewport()) {
    bool handled = false;
    Guarded([&] { handled = NMEA_Drag(static_cast<QWidget *>(Watched), Event); });
    if (handled) return true;
  }
  return TCustomConnectionWizard::eventFilter(Watched, Event);
}

// Left button alone: press on a sentence, move, release over the other list.
bool TwizRecord::NMEA_Drag(QWidget *From, QEvent *Event) {
  const bool fromGrid = From == NMEA_Grid->viewport();
  switch (Event->type()) {
  case QEvent::MouseButtonPress: {
    auto *e = static_cast<QMouseEvent *>(Event);
    FDragging = false;
    FDragLeader.clear();
    // The press is returned unhandled, so the list still selects as usual; a drag may start only
    // from a plain left press.
    if (e->button() != Qt::LeftButton || e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier)
      return false;
    const QPoint pos = e->position().toPoint();
    if (fromGrid) {
      int col = 0, row = 0;
      // Grid row 0 is the header, so row r holds received entry r - 1.
      if (NMEA_Grid->MouseToCell(pos.x(), pos.y(), col, row) && row >= 1 && row - 1 < FNMEA[1]->Count())
        FDragLeader = FNMEA[1]->Strings(row - 1);
    } else if (QTreeWidgetItem *item = NMEA_Tree->itemAt(pos)) {
      // A value row leads to its sentence, the top-level item.
      while (item->parent())
        item = item->parent();
      FDragLeader = item->text(0);
    }
    FDragStart = pos;
    return false;
  }
  case QEvent::MouseMove: {
    auto *e = static_cast<QMouseEvent *>(Event);
    if (FDragLeader.isEmpty() || e->buttons() != Qt::LeftButton) return false;
    // The drag begins only once the pointer has moved the platform's start distance, measured as a
    // Manhattan length.
    if (!FDragging &&
        (e->position().toPoint() - FDragStart).manhattanLength() < QApplication::startDragDistance())
      return false;
    if (!FDragging) From->setCursor(Qt::DragMoveCursor);
    FDragging = true;
    // Moves are consumed while dragging, so the list does not select as the pointer passes.
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto *e = static_cast<QMouseEvent *>(Event);
    const bool dragged = FDragging && e->button() == Qt::LeftButton;
    const QString leader = FDragLeader;
    if (FDragging) From->unsetCursor();
    FDragging = false;
    FDragLeader.clear();
    if (!dragged) return false;
    QWidget *target = fromGrid ? NMEA_Tree->viewport() : NMEA_Grid->viewport();
    const QPoint global = From->mapToGlobal(e->position().toPoint());
    // The drop counts only over the other list's viewport, found by mapping the point through
    // global coordinates.
    if (target->rect().contains(target->mapFromGlobal(global))) {
      if (fromGrid)
        NMEA_Select(leader);
      else
        NMEA_Unselect(leader);
    }
    // A finished drag is consumed even when it ends outside the other list.
    return true;
  }
  default:
    return false;
  }
}
