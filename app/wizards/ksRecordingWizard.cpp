// The recording wizard's form: its pages and controls, and the results its owner reads.
#include "ksRecordingWizard.h"
#include "ExceptionGuard.h"
#include "ksWizards_internal.h"
#include "tqFunctions.h"
#include "tqPathWizards.h"
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Makes a label whose font is the default font made bold; used for page titles and section
// headings.
QLabel *Bold(const QString &Text, QWidget *Parent) {
  auto *l = new QLabel(Text, Parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Gives each page the same margins and a bold title with a small gap under it. The returned layout
// receives the page's content.
QVBoxLayout *PageLayout(TTabSheet *Page, const QString &Title) {
  auto *v = new QVBoxLayout(Page);
  v->setContentsMargins(12, 10, 12, 6);
  v->addWidget(Bold(Title, Page));
  v->addSpacing(6);
  return v;
}

// Sets the object name and returns the widget, so each widget can be created and named in one
// expression.
template <class T> T *Named(T *W, const char *Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

// Starts a grid with one fixed header row and one fixed header column around a single data cell.
// Each caller changes the counts to suit its page.
TtqGrid *MakeGrid(QWidget *Parent, const char *Name) {
  auto *g = Named(new TtqGrid(Parent), Name);
  g->SetFixedRows(1);
  g->SetFixedCols(1);
  g->SetColCount(2);
  g->SetRowCount(2);
  g->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine);
  const QFontMetrics fm(g->font());
  g->SetDefaultRowHeight(fm.height() + 6);
  g->SetDefaultColWidth(fm.horizontalAdvance(u"Column 00"_s) + 16);
  return g;
}

} // namespace

// Turns a period into minutes. Hour, Day, Week and Month match by name, so "Month" counts as 4
// weeks, or 40320 minutes. Otherwise the leading digits and dots form a number, followed by an
// optional unit m, h or d. For example, "2h" gives 120, "1.5 d" gives 2160 and "30" gives 30. "3w"
// gives 0 because the unit is unknown, and "abc" gives 0. The result is truncated, so "0.9" gives
// 0.
int RecordingPeriodMinutes(const QString &Text) {
  const QString t = Text.trimmed();
  static const QStringList names{u"Hour"_s, u"Day"_s, u"Week"_s, u"Month"_s};
  static const int minutes[] = {60, 1440, 10080, 40320};
  for (int i = 0; i < names.size(); ++i)
    if (t.compare(names[i], Qt::CaseInsensitive) == 0) return minutes[i];
  qsizetype k = 0;
  while (k < t.size() && (t[k].isDigit() || t[k] == u'.'))
    ++k;
  bool ok = false;
  const double n = t.left(k).toDouble(&ok);
  if (!ok) return 0;
  const QString unit = t.mid(k).trimmed();
  double factor = 0;
  if (unit.isEmpty() || unit.compare(u"m"_s, Qt::CaseInsensitive) == 0)
    factor = 1;
  else if (unit.compare(u"h"_s, Qt::CaseInsensitive) == 0)
    factor = 60;
  else if (unit.compare(u"d"_s, Qt::CaseInsensitive) == 0)
    factor = 1440;
  return int(n * factor);
}

// The NMEA lists are kept sorted. Every packet framed by FPacket goes to Preview_Packet. All pages
// exist once the constructor returns.
TwizRecord::TwizRecord(QWidget *AOwner)
    : TCustomConnectionWizard(AOwner), FColumns(std::make_unique<TksColumns>()), FRows(std::make_unique<TStringList>()),
      FColumnNames(std::make_unique<TStringList>()) {
  setWindowTitle(u"Kestrane Recording Wizard"_s);
  for (auto &l : FNMEA) {
    l = std::make_unique<TNMEAStrings>();
    l->SetSorted(true);
  }
  FPacket = std::make_unique<TksInstrumentPacket>();
  FPacket->OnPacket = TBufferEvent(this, &TwizRecord::Preview_Packet);
  BuildPages();
  resize(std::max(width(), 640), std::max(height(), 520));
}

TwizRecord::~TwizRecord() {
  // Detaches the packet from its instrument before the members are destroyed. The tree is emptied
  // first.
  FPacket->SetInstrument(nullptr);
  NMEA_Tree->clear();
}

void TwizRecord::BuildPages() {
  // Wraps a member handler into a slot that runs it inside Guarded with the wizard as Sender.
  auto guard = [this](auto Fn) { return [this, Fn] { Guarded([&] { (this->*Fn)(this); }); }; };

  // ---- Mode ----
  Mode_Page = Named(new TTabSheet, "Mode_Page");
  Mode_Page->SetCaption(u"Mode"_s);
  // The page is created without a parent and then inserted directly after the connection page. The
  // pages built later are created with Pages as their parent.
  Pages->InsertPage(Pages->IndexOf(Connection_Page) + 1, Mode_Page);
  auto *mode = PageLayout(Mode_Page, u"Select Recording Mode"_s);
  auto *modes = new QGridLayout;
  modes->setColumnStretch(1, 1);
  auto addMode = [&](QRadioButton *&B, QLabel *&L, const char *Name, const char *LabelName, const QString &Caption,
                     const QString &Text) {
    B = Named(new QRadioButton(Caption, Mode_Page), Name);
    L = Named(new QLabel(Text, Mode_Page), LabelName);
    L->setWordWrap(true);
    // Rich text lets the "<B>" in the rapid mode description show as bold.
    L->setTextFormat(Qt::RichText);
    const int row = modes->rowCount();
    modes->addWidget(B, row, 0, Qt::AlignTop);
    modes->addWidget(L, row, 1);
    // Every radio button's toggle runs Mode_Change, for unchecking as well as checking.
    connect(B, &QRadioButton::toggled, this, guard(&TwizRecord::Mode_Change));
  };
  addMode(Mode_TimeSeries, Mode_TimeSeries_Label, "Mode_TimeSeries", "Mode_TimeSeries_Label", u"Time-Series Mode:"_s,
          u"Data is recorded from the instrument and saved to file.  The data is presented in the currently open "
          "tables and charts as it is received."_s);
  addMode(Mode_Profiling, Mode_Profiling_Label, "Mode_Profiling", "Mode_Profiling_Label", u"Profiling Mode:"_s,
          u"As above, but Down/Up casts are detected from the pressure sensor (if available).  The recorded file "
          "names are tagged with a \"Down\" or \"Up\" tag.  Profiling starts after the instrument is dropped below a "
          "\"Start Depth\"."_s);
  addMode(Mode_Rapid, Mode_Rapid_Label, "Mode_Rapid", "Mode_Rapid_Label", u"Rapid Mode:"_s,
          u"The instrument <B>memory is cleared</B>, Pressure Tare value set and put into run mode, at which time it "
          "may be launched.  The software then enters a loop mode whereby it detects the presence of the instrument "
          "on it's return.  Once the instrument is detected, the data is automatically downloaded and presented in "
          "the currently open tables and charts, and the cycle is repeated."_s);
  modes->setVerticalSpacing(12);
  mode->addLayout(modes);
  // Time-series is checked by default. SetModes can later disable the other modes.
  Mode_TimeSeries->setChecked(true);
  mode->addStretch(1);
  Mode_Configuration_Warning = Named(new QLabel(u"The instrument must be configured with the appropriate sampling "
                                                "regime prior to running this wizard"_s,
                                                Mode_Page),
                                     "Mode_Configuration_Warning");
  Mode_Configuration_Warning->setWordWrap(true);
  mode->addWidget(Mode_Configuration_Warning);

  // ---- Format ----
  Format_Page = Named(new TTabSheet(Pages), "Format_Page");
  Format_Page->SetCaption(u"Format"_s);
  auto *format = PageLayout(Format_Page, u"Select the record format"_s);
  Format_Options = Named(new QWidget(Format_Page), "Format_Options");
  auto *fform = new QFormLayout(Format_Options);
  fform->setContentsMargins(0, 0, 0, 0);
  Format = Named(new TtqComboBox(Format_Options), "Format");
  Format_Type = Named(new TtqComboBox(Format_Options), "Format_Type");
  Record_Start = Named(new TtqComboBox(Format_Options), "Record_Start");
  Record_End = Named(new TtqComboBox(Format_Options), "Record_End");
  for (TtqComboBox *c : {Record_Start, Record_End}) {
    c->setEditable(true);
    // The empty first entry means no start or end marker. End defaults to "[CR][LF]".
    c->addItems({QString(), u"[CR][LF]"_s, u"[CR]"_s, u"[LF]"_s, u"$"_s});
  }
  Record_End->setCurrentText(u"[CR][LF]"_s);
  fform->addRow(u"Select:"_s, Format);
  fform->addRow(u"Type:"_s, Format_Type);
  fform->addRow(Bold(u"Filters:"_s, Format_Options));
  fform->addRow(u"Start:"_s, Record_Start);
  fform->addRow(u"End:"_s, Record_End);
  format->addWidget(Format_Options);
  format->addStretch(1);
  // The Format boxes react to "activated", so only a user's choice fires them. The start and end
  // boxes fire on every text change, including typing.
  connect(Format, &QComboBox::activated, this, guard(&TwizRecord::Format_Change));
  connect(Format_Type, &QComboBox::activated, this, guard(&TwizRecord::Format_Type_Change));
  connect(Record_Start, &QComboBox::editTextChanged, this, guard(&TwizRecord::Format_Type_Change));
  connect(Record_End, &QComboBox::editTextChanged, this, guard(&TwizRecord::Format_Type_Change));

  // ---- Delimited ----
  Delimited_Page = Named(new TTabSheet(Pages), "Delimited_Page");
  Delimited_Page->SetCaption(u"Delimited"_s);
  auto *delim = PageLayout(Delimited_Page, u"Define the delimited columns"_s);
  Delimiters_Panel = Named(new QWidget(Delimited_Page), "Delimiters_Panel");
  auto *dl = new QHBoxLayout(Delimiters_Panel);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->addWidget(new QLabel(u"Delimiters:"_s, Delimiters_Panel), 0, Qt::AlignTop);
  Delimiters_Frame = Named(new TDelimitersFrame(Delimiters_Panel), "Delimiters_Frame");
  dl->addWidget(Delimiters_Frame, 1);
  delim->addWidget(Delimiters_Panel);
  Preview_Grid = MakeGrid(Delimited_Page, "Preview_Grid");
  // The delimited and fixed previews fill their cells from the same Preview_GetCell.
  Preview_Grid->SetOnGetCell(TGetEditEvent(this, &TwizRecord::Preview_GetCell));
  delim->addWidget(Preview_Grid, 1);
  Columns_Grid = MakeGrid(Delimited_Page, "Columns_Grid");
  Columns_Grid->SetColCount(4);
  Columns_Grid->SetStretchLastColumn(true);
  // Tab goes from a title to its units, as in any grid: out of the grid, the units typed next
  // would be lost and Enter would press Next.
  Columns_Grid->SetOptions(Columns_Grid->Options() | goTabs);
  // room for a few columns below the preview
  Columns_Grid->setMinimumHeight(5 * Columns_Grid->DefaultRowHeight() + 6);
  Columns_Grid->SetOnGetCell(TGetEditEvent(this, &TwizRecord::Columns_GetCell));
  Columns_Grid->SetOnSetCell(TSetEditEvent(this, &TwizRecord::Columns_SetCell));
  delim->addWidget(Columns_Grid, 1);

  // ---- Fixed ----
  Fixed_Page = Named(new TTabSheet(Pages), "Fixed_Page");
  Fixed_Page->SetCaption(u"Fixed"_s);
  auto *fixed = PageLayout(Fixed_Page, u"Define the fixed-width columns"_s);
  fixed->addWidget(new QLabel(u"Widths:"_s, Fixed_Page));
  Fixed_Frame = Named(new TFixedWidthFrame(Fixed_Page), "Fixed_Frame");
  fixed->addWidget(Fixed_Frame, 1);
  Fixed_Preview_Grid = MakeGrid(Fixed_Page, "Fixed_Preview_Grid");
  Fixed_Preview_Grid->SetOnGetCell(TGetEditEvent(this, &TwizRecord::Preview_GetCell));
  fixed->addWidget(Fixed_Preview_Grid, 1);

  // ---- NMEA ----
  NMEA_Page = Named(new TTabSheet(Pages), "NMEA_Page");
  NMEA_Page->SetCaption(u"NMEA"_s);
  auto *nmea = PageLayout(NMEA_Page, u"Select the NMEA sentences to record"_s);
  auto *lists = new QHBoxLayout;
  NMEA_Grid = MakeGrid(NMEA_Page, "NMEA_Grid");
  // Here the first column holds data, so it is not fixed.
  NMEA_Grid->SetFixedCols(0);
  NMEA_Grid->SetColCount(4);
  NMEA_Grid->SetColTitles(QStringList{u"Sentence"_s, u"Received"_s, u"Frequency"_s, u"Description"_s});
  NMEA_Grid->SetStretchLastColumn(true);
  {
    // The sentence, its time and rate fit beside the tree; the description takes the rest.
    const QFontMetrics fm(NMEA_Grid->font());
    NMEA_Grid->SetColWidths(0, fm.horizontalAdvance(u"$GPGGA"_s) + 16);
    NMEA_Grid->SetColWidths(1, fm.horizontalAdvance(u"Received"_s) + 12);
    NMEA_Grid->SetColWidths(2, fm.horizontalAdvance(u"Frequency"_s) + 12);
  }
  NMEA_Grid->SetOnGetCell(TGetEditEvent(this, &TwizRecord::NMEA_GetCell));
  lists->addWidget(NMEA_Grid, 1);
  auto *arrows = new QVBoxLayout;
  auto arrow = [&](const char *Name, const QString &Text) {
    auto *b = Named(new QToolButton(NMEA_Page), Name);
    b->setText(Text);
    b->setFixedWidth(32);
    arrows->addWidget(b);
    return b;
  };
  arrows->addStretch(1);
  NMEA_Add = arrow("NMEA_Add", u">"_s);
  NMEA_AddAll = arrow("NMEA_AddAll", u">>"_s);
  NMEA_Remove = arrow("NMEA_Remove", u"<"_s);
  NMEA_Clear = arrow("NMEA_Clear", u"<<"_s);
  arrows->addStretch(1);
  lists->addLayout(arrows);
  NMEA_Tree = Named(new QTreeWidget(NMEA_Page), "NMEA_Tree");
  NMEA_Tree->setHeaderLabels({u"Value"_s, u"Units"_s, u"Type"_s, u"Description"_s});
  lists->addWidget(NMEA_Tree, 1);
  nmea->addLayout(lists, 1);
  auto *nmeaBottom = new QHBoxLayout;
  NMEA_Scan = Named(new QPushButton(u"Scan"_s, NMEA_Page), "NMEA_Scan");
  NMEA_Checksums = Named(new QCheckBox(u"Decode Checksums"_s, NMEA_Page), "NMEA_Checksums");
  NMEA_Checksums->setChecked(true);
  // Checked and disabled, so checksum decoding is always shown as on.
  NMEA_Checksums->setEnabled(false);
  nmeaBottom->addWidget(NMEA_Scan);
  nmeaBottom->addWidget(NMEA_Checksums);
  nmeaBottom->addStretch(1);
  nmea->addLayout(nmeaBottom);
  connect(NMEA_Scan, &QPushButton::clicked, this, guard(&TwizRecord::NMEA_ScanClick));
  connect(NMEA_Add, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      // Grid row 1 is sentence 0 of FNMEA[1]. The header row and rows past the list's end are
      // ignored.
      const int row = NMEA_Grid->Row() - 1;
      if (row >= 0 && row < FNMEA[1]->Count()) NMEA_Select(FNMEA[1]->Strings(row));
    });
  });
  connect(NMEA_AddAll, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      // The loop ends only if NMEA_Select removes the sentence from FNMEA[1].
      while (FNMEA[1]->Count() > 0)
        NMEA_Select(FNMEA[1]->Strings(0));
    });
  });
  connect(NMEA_Remove, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      QTreeWidgetItem *item = NMEA_Tree->currentItem();
      // Only a top-level item, meaning a sentence, can be removed. Its value children are ignored.
      if (item && !item->parent()) NMEA_Unselect(item->text(0));
    });
  });
  connect(NMEA_Clear, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      // Ends only if NMEA_Unselect removes each sentence from FNMEA[2].
      while (FNMEA[2]->Count() > 0)
        NMEA_Unselect(FNMEA[2]->Strings(0));
    });
  });
  // Any tree change, such as a value being checked or unchecked, empties FColumns, so the next
  // Columns() call rebuilds the NMEA columns.
  connect(NMEA_Tree, &QTreeWidget::itemChanged, this, [this] { FColumns->Clear(); });
  // Sentences are dragged between the two lists with the left button.
  NMEA_Grid->viewport()->installEventFilter(this);
  NMEA_Tree->viewport()->installEventFilter(this);

  // ---- Options ----
  Options_Page = Named(new TTabSheet(Pages), "Options_Page");
  Options_Page->SetCaption(u"Options"_s);
  auto *opts = PageLayout(Options_Page, u"Recording options"_s);
  TimeStamp_Panel = Named(new QWidget(Options_Page), "TimeStamp_Panel");
  auto *ts = new QFormLayout(TimeStamp_Panel);
  ts->setContentsMargins(0, 0, 0, 0);
  TimeStamp =
      Named(new QCheckBox(u"Prefix each record with the System Timestamp (UTC)"_s, TimeStamp_Panel), "TimeStamp");
  TimeStamp_Format = Named(new TtqComboBox(TimeStamp_Panel), "TimeStamp_Format");
  TimeStamp_Format->setEditable(true);
  // The formats are editable suggestions; any typed format is kept as text.
  TimeStamp_Format->addItems({u"YYYY/MM/DD HH:NN:SS"_s, u"YYYY-MM-DD HH:NN:SS"_s, u"YYYY/MM/DD HH:NN:SS.ZZZ"_s});
  TimeStamp_Delimiter = Named(new TtqComboBox(TimeStamp_Panel), "TimeStamp_Delimiter");
  TimeStamp_Delimiter->setEditable(true);
  // The empty last entry means no delimiter.
  TimeStamp_Delimiter->addItems({u"[Tab]"_s, u"[Semi-Colon]"_s, u"[Comma]"_s, u"[Space]"_s, QString()});
  ts->addRow(TimeStamp);
  ts->addRow(u"Format:"_s, TimeStamp_Format);
  ts->addRow(u"Delimiter:"_s, TimeStamp_Delimiter);
  opts->addWidget(TimeStamp_Panel);
  Profiling_Panel = Named(new QWidget(Options_Page), "Profiling_Panel");
  auto *pf = new QFormLayout(Profiling_Panel);
  pf->setContentsMargins(0, 0, 0, 0);
  Profiling_Sound = Named(new QCheckBox(u"Sound BEEP when cast detected"_s, Profiling_Panel), "Profiling_Sound");
  Profiling_Prompt = Named(new QCheckBox(u"Prompt on start of profile"_s, Profiling_Panel), "Profiling_Prompt");
  Profiling_Prompt->setChecked(true);
  // The start depth and the rapid delay (below) start as text defaults of 0.5 m and 60 s.
  Profiling_Start_Depth = Named(new QLineEdit(u"0.5"_s, Profiling_Panel), "Profiling_Start_Depth");
  auto *depthRow = new QHBoxLayout;
  depthRow->addWidget(Profiling_Start_Depth);
  depthRow->addWidget(new QLabel(u"(m)    Readings above this depth will be ignored"_s, Profiling_Panel), 1);
  pf->addRow(Profiling_Sound);
  pf->addRow(Profiling_Prompt);
  pf->addRow(u"Start Depth:"_s, depthRow);
  opts->addWidget(Profiling_Panel);
  Rapid_Panel = Named(new QWidget(Options_Page), "Rapid_Panel");
  auto *rf = new QFormLayout(Rapid_Panel);
  rf->setContentsMargins(0, 0, 0, 0);
  Rapid_Delay = Named(new QLineEdit(u"60"_s, Rapid_Panel), "Rapid_Delay");
  auto *delayRow = new QHBoxLayout;
  delayRow->addWidget(Rapid_Delay);
  delayRow->addWidget(new QLabel(u"(secs)    Delay after deployment until the re-detection starts."_s, Rapid_Panel), 1);
  rf->addRow(u"Time Delay:"_s, delayRow);
  Rapid_Memory_Warning =
      Named(new QLabel(u"The instrument's memory will be automatically erased when entering rapid mode"_s, Rapid_Panel),
            "Rapid_Memory_Warning");
  rf->addRow(Rapid_Memory_Warning);
  opts->addWidget(Rapid_Panel);
  GPS_Record = Named(new QCheckBox(u"Record the GPS Location in the file"_s, Options_Page), "GPS_Record");
  opts->addWidget(GPS_Record);
  opts->addStretch(1);

  // ---- Files ----
  Files_Page = Named(new TTabSheet(Pages), "Files_Page");
  Files_Page->SetCaption(u"Files"_s);
  auto *files = PageLayout(Files_Page, u"How the recorded files are named"_s);
  auto *ff = new QFormLayout;
  File_Path = Named(new TtqComboBox(Files_Page), "File_Path");
  File_Path->setEditable(true);
  File_Path_Button = Named(new QToolButton(Files_Page), "File_Path_Button");
  File_Path_Button->setText(u"..."_s);
  auto *pathRow = new QHBoxLayout;
  pathRow->addWidget(File_Path, 1);
  pathRow->addWidget(File_Path_Button);
  ff->addRow(u"Folder:"_s, pathRow);
  File_SubFolder = Named(new QLineEdit(Files_Page), "File_SubFolder");
  ff->addRow(u"Sub Folder:"_s, File_SubFolder);
  File_Name_Prefix = Named(new QLineEdit(Files_Page), "File_Name_Prefix");
  File_Name_Suffix = Named(new QLineEdit(Files_Page), "File_Name_Suffix");
  ff->addRow(u"Prefix:"_s, File_Name_Prefix);
  ff->addRow(u"Suffix:"_s, File_Name_Suffix);
  File_Name_Index = Named(new QLineEdit(Files_Page), "File_Name_Index");
  File_Index_Format = Named(new QLineEdit(Files_Page), "File_Index_Format");
  auto *indexRow = new QHBoxLayout;
  indexRow->addWidget(File_Name_Index);
  indexRow->addWidget(new QLabel(u"Format:"_s, Files_Page));
  indexRow->addWidget(File_Index_Format);
  ff->addRow(u"File Index:"_s, indexRow);
  files->addLayout(ff);
  File_Naming_Panel = Named(new QWidget(Files_Page), "File_Naming_Panel");
  auto *naming = new QGridLayout(File_Naming_Panel);
  naming->setContentsMargins(0, 6, 0, 0);
  File_Periodic = Named(new QRadioButton(u"Periodically"_s, File_Naming_Panel), "File_Periodic");
  File_Periodic_Every = Named(new TtqComboBox(File_Naming_Panel), "File_Periodic_Every");
  File_Periodic_Every->setEditable(true);
  File_Periodic_Every->addItems({u"Hour"_s, u"Day"_s, u"Week"_s, u"Month"_s});
  File_Periodic_Label = Named(new QLabel(File_Naming_Panel), "File_Periodic_Label");
  File_StartTime = Named(new QRadioButton(u"Start Time"_s, File_Naming_Panel), "File_StartTime");
  File_DateTime_Format = Named(new QLineEdit(File_Naming_Panel), "File_DateTime_Format");
  File_Auto_Number = Named(new QRadioButton(u"Auto Number"_s, File_Naming_Panel), "File_Auto_Number");
  File_MaxRecords = Named(new QLineEdit(File_Naming_Panel), "File_MaxRecords");
  naming->addWidget(File_Periodic, 0, 0);
  naming->addWidget(new QLabel(u"Every:"_s, File_Naming_Panel), 0, 1);
  naming->addWidget(File_Periodic_Every, 0, 2);
  naming->addWidget(File_Periodic_Label, 0, 3);
  naming->addWidget(File_StartTime, 1, 0);
  naming->addWidget(new QLabel(u"Format:"_s, File_Naming_Panel), 1, 1);
  naming->addWidget(File_DateTime_Format, 1, 2);
  naming->addWidget(File_Auto_Number, 2, 0);
  naming->addWidget(new QLabel(u"After:"_s, File_Naming_Panel), 2, 1);
  naming->addWidget(File_MaxRecords, 2, 2);
  naming->addWidget(new QLabel(u"Records"_s, File_Naming_Panel), 2, 3);
  naming->setColumnStretch(3, 1);
  files->addWidget(File_Naming_Panel);
  File_Example = Named(new QLabel(Files_Page), "File_Example");
  files->addSpacing(6);
  files->addWidget(File_Example);
  files->addStretch(1);
  for (QRadioButton *b : {File_Periodic, File_StartTime, File_Auto_Number})
    connect(b, &QRadioButton::toggled, this, guard(&TwizRecord::File_Change));
  // textEdited fires only for user edits, so text set by code does not reach File_Change.
  for (QLineEdit *e : {File_SubFolder, File_Name_Prefix, File_Name_Suffix, File_Index_Format})
    connect(e, &QLineEdit::textEdited, this, guard(&TwizRecord::File_Change));
  connect(File_Path, &QComboBox::editTextChanged, this, guard(&TwizRecord::File_Change));
  // editing a method's value chooses that method
  connect(File_MaxRecords, &QLineEdit::textEdited, this, [this] { File_Auto_Number->setChecked(true); });
  // Typing a date format selects the Start Time method and refreshes the file settings.
  // File_Change is called directly because checking an already checked button does not toggle it.
  connect(File_DateTime_Format, &QLineEdit::textEdited, this, [this] {
    File_StartTime->setChecked(true);
    Guarded([&] { File_Change(this); });
  });
  connect(File_Periodic_Every, &QComboBox::editTextChanged, this, [this] {
    // Ignored while FChanging is set, so text the code puts into the box does not switch the
    // naming method.
    if (FChanging) return;
    File_Periodic->setChecked(true);
    Guarded([&] { File_Change(this); });
  });
  connect(File_Path_Button, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      QString folder = File_Path->currentText();
      // Nothing changes when the chooser is cancelled or the chosen path is not an existing
      // folder. Otherwise the folder goes to the top of the list, or is moved there if already
      // present, and is selected.
      if (!SelectDirectory(u"Select folder to save recorded files into"_s, folder, {}, folder)) return;
      if (!QFileInfo(folder).isDir()) return;
      TtqComboBoxStrings items(File_Path);
      InsertOrMoveString(folder, &items, 0);
      File_Path->setCurrentIndex(0);
    });
  });
  // Any delimiter or width change runs the same handler as a format type change.
  Delimiters_Frame->SetOnChange(TNotifyEvent(this, &TwizRecord::Format_Type_Change));
  Fixed_Frame->SetOnChange(TNotifyEvent(this, &TwizRecord::Format_Type_Change));
  FBuilt = true;
}

// ---- results ----

TksFormatType TwizRecord::FormatType() {
  // Indexes 0 and 1 give delimited, 2 fixed, 3 NMEA, and 4 or more Kestrane. No selection (-1)
  // falls to delimited. The result is also stored in FColumns.
  TksFormatType t = ftDelimited;
  switch (Format_Type->currentIndex()) {
  case 2:
    t = ftFixed;
    break;
  case 3:
    t = ftNMEA;
    break;
  default:
    if (Format_Type->currentIndex() >= 4) t = ftKestrane;
  }
  FColumns->SetFormatType(t);
  return t;
}

QString TwizRecord::Delimiters() const {
  const TSysCharSet set = Delimiters_Frame->List();
  QString text;
  // Collects every character code 0 to 255 in the set, in ascending order. A set of comma and tab
  // gives "\t,".
  for (char16_t c = 0; c < 256; ++c)
    if (set.Contains(c)) text += QChar(c);
  return text;
}

QChar TwizRecord::QuoteChar() const { return Delimiters_Frame->QuoteChar(); }
TParseOptions TwizRecord::ParseOptions() const { return Delimiters_Frame->ParseOptions(); }
TIntegerArray TwizRecord::ColWidths() const { return Fixed_Frame->ColWidths(); }

QString TwizRecord::NMEAStrings() const {
  // Empty unless the NMEA type (index 3) is chosen. Otherwise it is the selected sentences as
  // comma text.
  if (Format_Type->currentIndex() != 3) return QString();
  return FNMEA[2]->CommaText();
}

TksFileNaming TwizRecord::FileNaming() const {
  TksFileNaming n;
  n.SetEnabled(true);
  n.SetFilePath(File_Path->currentText());
  n.SetFileFolder(File_SubFolder->text());
  n.SetFileExt(TrimChars(FileExt, u"."_s));
  // Dots and blanks are trimmed from both ends of the prefix and the suffix, so " run." becomes
  // "run".
  n.SetFilePrefix(TrimChars(File_Name_Prefix->text(), u"."_s + kBlanks));
  n.SetFileSuffix(TrimChars(File_Name_Suffix->text(), u"."_s + kBlanks));
  // A start index that is not a number becomes 1. A record limit that is not a number becomes 0
  // (below).
  n.SetFileStartIndex(TextToInt(File_Name_Index->text(), 1));
  n.SetNumberFormat(File_Index_Format->text());
  n.SetDateTimeFormat(File_DateTime_Format->text());
  // The first checked method wins. With none checked, naming is fnNone.
  n.SetAutoName(File_Periodic->isChecked()      ? fnPeriodic
                : File_StartTime->isChecked()   ? fnStartTime
                : File_Auto_Number->isChecked() ? fnAutoNumber
                                                : fnNone);
  n.SetFileMaxRecords(TextToInt(File_MaxRecords->text(), 0));
  n.SetAutoPeriod(RecordingPeriodMinutes(File_Periodic_Every->currentText()));
  return n;
}

TStrings *TwizRecord::Columns() {
  if (Format_Type->currentIndex() == 3) {
    // NMEA columns are built only when FColumns is empty. Any tree change empties it, so a rebuild
    // reflects the current checks.
    if (FColumns->Count() == 0) {
      QStringList seen;
      for (int i = 0; i < NMEA_Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *s = NMEA_Tree->topLevelItem(i);
        for (int k = 0; k < s->childCount(); ++k) {
          QTreeWidgetItem *v = s->child(k);
          // Checked and partly checked values both count. A title already taken is skipped
          // regardless of case, so the first sentence that carries it supplies the units and type.
          if (v->checkState(0) == Qt::Unchecked) continue;
          const QString title = v->text(0);
          if (seen.contains(title, Qt::CaseInsensitive)) continue;
          seen << title;
          TksColumn *c = FColumns->Add(title);
          c->SetUnits(v->text(1));
          c->SetDataType(StrToNMEADataType(v->text(2)));
        }
      }
    }
    FColumns->SetFormatType(ftNMEA);
    // NMEA fields are always comma separated and never quoted. Only the parse options come from
    // the delimiter frame.
    FColumns->SetDelimiters(u","_s);
    FColumns->SetQuoteChar(QChar());
    FColumns->SetParseOptions(ParseOptions());
  } else {
    // For the other formats, the columns are kept and only their format settings are refreshed
    // from the pages.
    FColumns->SetFormatType(FormatType());
    FColumns->SetDelimiters(Delimiters());
    FColumns->SetQuoteChar(QuoteChar());
    FColumns->SetParseOptions(ParseOptions());
  }
  // The names are rebuilt on every call. The returned list belongs to the wizard and changes with
  // the next call.
  FColumnNames->Clear();
  for (int i = 0; i < FColumns->Count(); ++i)
    FColumnNames->Add(FColumns->Items(i)->Title());
  return FColumnNames.get();
}

bool TwizRecord::Execute(bool ShowFormat, TRecordingModes Modes) {
  // The modes are applied before the base Execute, which is passed true and 0.
  SetModes(ShowFormat, Modes);
  return TCustomConnectionWizard::Execute(true, 0);
}

void TwizRecord::SetModes(bool ShowFormat, TRecordingModes Modes) {
  CreateForm();
  SetFormatOptionsShown(ShowFormat);
  // The mode page is enabled unless Modes is exactly record-only. Rapid mode is remembered for
  // later checks, and Mode_Change then applies the new state.
  FModeEnabled = Modes != RecordingModes({rmRecord});
  Mode_Page->SetEnabled(FModeEnabled);
  Mode_TimeSeries->setEnabled(true);
  Mode_Profiling->setEnabled(HasMode(Modes, rmProfile));
  FRapidAllowed = HasMode(Modes, rmRapid);
  Mode_Rapid->setEnabled(FRapidAllowed);
  Mode_Change(this);
}

void TwizRecord::SetFormatOptionsShown(bool Value) {
  FShowFormat = Value;
  // Hides or shows only the format choices. The Format page itself stays.
  Format_Options->setVisible(Value);
}
