// The recording wizard offscreen: modes by caller, file naming from the Files page, the live
// preview of a streaming simulated instrument, and the pages' checks.
#include "ksRecordingWizard.h"
#include "DateUtils.h"
#include "SimPort.h"
#include "WizardTestSupport.h"
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTime>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
struct RecordingWizard : testing::Test {
  TShippedCatalog catalog;
  TDialogScope dialogs;
  std::unique_ptr<TwizRecord> wiz;
  void SetUp() override {
    wiz = std::make_unique<TwizRecord>();
    wiz->CreateForm();
  }
  void TearDown() override {
    wiz->hide();
    wiz.reset();
  }
  void Show(TRecordingModes Modes, bool ShowFormat = true) {
    wiz->SetModes(ShowFormat, Modes);
    wiz->show();
    QCoreApplication::processEvents();
  }
};
} // namespace

TEST(RecordingWizardPeriod, EveryTextsGiveMinutes) {
  const std::pair<const char *, int> cases[] = {{"Hour", 60}, {"Day", 1440}, {"week", 10080}, {"Month", 40320},
                                                {"90", 90},   {"2h", 120},   {"1.5d", 2160},  {"3x", 0},
                                                {"", 0},      {"45m", 45}};
  for (const auto &[text, minutes] : cases)
    EXPECT_EQ(RecordingPeriodMinutes(QString::fromLatin1(text)), minutes) << text;
}

TEST_F(RecordingWizard, TheCallersModesChooseThePagesAndOptions) {
  Show(AllowedRecordingModes); // Quillet
  EXPECT_TRUE(wiz->Mode_Page->Enabled());
  EXPECT_TRUE(wiz->Mode_TimeSeries->isEnabled());
  EXPECT_FALSE(wiz->Mode_Profiling->isEnabled());
  EXPECT_FALSE(wiz->Format_Options->isHidden());
  EXPECT_TRUE(wiz->Format_Page->Enabled());
  EXPECT_FALSE(wiz->Instrument_Page->TabVisible());
  EXPECT_EQ(wiz->Cancel->text(), u"Close"_s);
  wiz->hide();
  Show(RecordingModes({rmRecord}), false); // the terminal program
  EXPECT_FALSE(wiz->Mode_Page->Enabled());
  EXPECT_TRUE(wiz->Format_Options->isHidden());
  EXPECT_FALSE(wiz->Format_Page->Enabled()) << "a format page without its options is skipped";
  // a type without a clear command leaves Rapid off; one with download and clear commands allows it
  Show(AllowedRecordingModes);
  wiz->SetInstrument_Type(u"PXF Modular Logger"_s);
  wiz->Instrument_Change(wiz.get());
  EXPECT_FALSE(wiz->Mode_Rapid->isEnabled());
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  wiz->Instrument_Change(wiz.get());
  EXPECT_TRUE(wiz->Mode_Rapid->isEnabled());
}

TEST_F(RecordingWizard, FinishGivesTheFileNamingOfTheFilesPage) {
  TTempDir dir;
  Show(AllowedRecordingModes);
  EXPECT_EQ(wiz->File_Name_Prefix->text(), u"DATA"_s);
  wiz->File_Path->setEditText(dir.Path());
  wiz->File_Name_Prefix->setText(u" .DATA_. "_s);
  wiz->FileExt = u".ksd"_s;
  wiz->File_Change(wiz.get());
  EXPECT_EQ(wiz->File_Periodic_Label->text(), u"using \"YYYYMMDD\" format"_s);
  EXPECT_TRUE(wiz->File_Example->text().startsWith(u"Example: DATA_"_s)) << wiz->File_Example->text().toStdString();
  EXPECT_EQ(wiz->File_Name_Index->text(), u"1"_s);
  const TksFileNaming n = wiz->FileNaming();
  EXPECT_EQ(n.FilePath(), dir.Path() + u'/');
  EXPECT_EQ(n.FilePrefix(), u"DATA"_s);
  EXPECT_EQ(n.FileExt(), u"ksd"_s);
  EXPECT_EQ(n.AutoName(), fnPeriodic);
  EXPECT_EQ(n.AutoPeriod(), 1440);
  EXPECT_EQ(n.FileMaxRecords(), 16000);
  // editing "After:" chooses auto numbering
  wiz->File_MaxRecords->setText(u"3"_s);
  emit wiz->File_MaxRecords->textEdited(u"3"_s);
  EXPECT_EQ(wiz->FileNaming().AutoName(), fnAutoNumber);
  wiz->FormSave(wiz.get());
  EXPECT_EQ(Catalog->ReadRegistryString(u"Recording"_s, u"Path"_s), dir.Path());
}

// "File Index:" settles on the first free number from the one asked for, in the folder shown
// now: a folder left for an empty one gives its first file number 1 again; a typed number holds.
TEST_F(RecordingWizard, TheFileIndexIsTheFirstFreeNumberOfTheFolderShown) {
  TTempDir used, empty;
  Show(AllowedRecordingModes);
  wiz->FileExt = u"txt"_s;
  wiz->File_SubFolder->setText(QString());
  wiz->File_Auto_Number->setChecked(true);
  WriteAll(used.File(u"DATA_000001.txt"_s), "1\r\n");
  struct TStep {
    QString Folder, Typed, Index;
  } const steps[] = {{used.Path(), {}, u"2"_s}, {empty.Path(), {}, u"1"_s}, {empty.Path(), u"5"_s, u"5"_s},
                     {used.Path(), u"1"_s, u"2"_s}, {empty.Path(), {}, u"1"_s}};
  for (const TStep &s : steps) {
    SCOPED_TRACE((s.Folder + u' ' + s.Typed).toStdString());
    wiz->File_Path->setEditText(s.Folder);
    if (!s.Typed.isEmpty()) {
      wiz->File_Name_Index->setText(s.Typed);
      emit wiz->File_Name_Index->textEdited(s.Typed);
    }
    wiz->File_Change(wiz.get());
    EXPECT_EQ(wiz->File_Name_Index->text(), s.Index);
    EXPECT_EQ(wiz->File_Example->text(), u"Example: DATA_00000"_s + s.Index + u".txt"_s);
    EXPECT_EQ(wiz->FileNaming().FileStartIndex(), s.Index.toInt());
  }
}

TEST_F(RecordingWizard, PagesRefuseWhatCannotRecord) {
  Show(AllowedRecordingModes);
  struct TCase {
    TTabSheet *Page;
    std::function<void()> Set;
    QString Message; // empty: accepted
  } cases[] = {
      {wiz->Format_Page, [] {}, u"Format not selected"_s},
      {wiz->Format_Page, [&] { wiz->Format->setCurrentIndex(1); }, u"Format Type not selected"_s},
      {wiz->Files_Page, [&] { wiz->File_Path->setEditText(u"\\"_s); }, u"Export directory not defined"_s},
      {wiz->Files_Page, [&] { wiz->File_Path->setEditText(u"/tmp"_s); }, QString()},
  };
  for (const TCase &c : cases) {
    c.Set();
    dialogs->Shown.clear();
    EXPECT_EQ(wiz->ValidatePage(wiz.get(), c.Page, true), c.Message.isEmpty()) << c.Message.toStdString();
    EXPECT_EQ(dialogs->Shown.value(0), c.Message);
  }
  // rapid mode: a delay under 10 s is refused
  wiz->Mode_Rapid->setEnabled(true);
  wiz->Mode_Rapid->setChecked(true);
  wiz->Rapid_Delay->setText(u"9"_s);
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), wiz->Options_Page, false));
  wiz->Rapid_Delay->setText(u"10"_s);
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->Options_Page, false));
}

TEST_F(RecordingWizard, ThePreviewShowsTheColumnsOfAStreamingInstrument) {
  TClockScope clock;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument instrument;
  wiz->SetInstrument(&instrument);
  Show(AllowedRecordingModes);
  wiz->SetPortName(sim.PortName());
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  wiz->NextExecute(wiz.get()); // connects
  ASSERT_TRUE(instrument.Connected()) << instrument.LastError().toStdString();
  EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Mode_Page);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Format_Page);
  wiz->Format->setCurrentIndex(wiz->Format->findText(u"Delimited Text"_s));
  wiz->Format_Change(wiz.get());
  EXPECT_EQ(wiz->Format_Type->currentText(), u"Delimited"_s);
  wiz->Delimiters_Frame->TAB->setChecked(false);
  wiz->Delimiters_Frame->Comma->setChecked(true);
  // one column named by the user; the line's other fields add columns
  wiz->Columns_Grid->SetCells(1, 1, u"Pressure"_s);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page);
  QString cell;
  cell = wiz->Preview_Grid->Cells(0, 1);
  EXPECT_EQ(cell, u"Awaiting Data"_s);

  instrument.SendString(u"#\n#001\n"_s, false);
  sim.Advance(100);
  wiz->Preview_Clear(); // the echo of the commands
  sim.Advance(1000);
  ASSERT_GE(wiz->PreviewRows()->Count(), 3);
  TStrings *columns = wiz->Columns();
  EXPECT_EQ(columns->CommaText(), u"Pressure,\"Column 1\",\"Column 2\""_s);
  cell = wiz->Preview_Grid->Cells(1, 0);
  EXPECT_EQ(cell, u"Pressure"_s);
  cell = wiz->Preview_Grid->Cells(3, 1);
  EXPECT_EQ(cell, u"52.1"_s); // a number shown with four digits
  EXPECT_EQ(wiz->FormatType(), ftDelimited);
  EXPECT_EQ(wiz->Delimiters(), u","_s);
  EXPECT_TRUE(wiz->Log_Label->text().startsWith(u"Received"_s)) << wiz->Log_Label->text().toStdString();
  wiz->FormHide(wiz.get());
  instrument.Disconnect();
}

// Keys in the column grid stay in it, as in any grid: Enter ends a cell's edit with the text typed
// (on the grid it opens the cell), Tab goes on from a title to its units. None presses Next, which
// would take what the user types next to the next page's boxes, also while the preview takes the
// instrument's lines.
TEST_F(RecordingWizard, KeysInTheColumnGridStayOnItsPage) {
  TClockScope clock;
  TSimScope sim(TSimScope::Profiler());
  TksInstrument instrument;
  wiz->SetInstrument(&instrument);
  Show(AllowedRecordingModes);
  wiz->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wiz.get()));
  wiz->SetPortName(sim.PortName());
  wiz->SetInstrument_Type(u"CORVA CTD"_s);
  wiz->NextExecute(wiz.get()); // connects
  ASSERT_TRUE(instrument.Connected()) << instrument.LastError().toStdString();
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Format_Page);
  wiz->Format->setCurrentIndex(wiz->Format->findText(u"Delimited Text"_s));
  wiz->Format_Change(wiz.get());
  wiz->Delimiters_Frame->TAB->setChecked(false);
  wiz->Delimiters_Frame->Comma->setChecked(true);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page);
  ASSERT_TRUE(wiz->Next->isDefault());
  instrument.SendString(u"#\n#001\n"_s, false);
  sim.Advance(1000);
  ASSERT_GE(wiz->Columns()->Count(), 3);

  TtqGrid *grid = wiz->Columns_Grid;
  const auto type = [](const QString &Text) {
    for (QChar c : Text)
      QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  };
  const auto editing = [&] {
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return editor && grid->isAncestorOf(editor);
  };
  const struct {
    Qt::Key After; // the key that ends the title's edit
    QString Title, Units;
  } cases[] = {{Qt::Key_Return, u"Pressure"_s, u"dbar"_s},
               {Qt::Key_Enter, u"Temperature"_s, u"degC"_s},
               {Qt::Key_Tab, u"Conductivity"_s, u"mS/cm"_s}};
  int row = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title.toStdString());
    grid->setFocus();
    grid->SetCol(1);
    grid->SetRow(++row);
    type(c.Title.left(2)); // the first key opens the cell's editor
    sim.Advance(300);      // lines come in while the user types
    type(c.Title.mid(2));
    ASSERT_TRUE(editing()) << "no cell editor has the keys";
    QTest::keyClick(QApplication::focusWidget(), c.After);
    EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page) << "the title's key moved the wizard on";
    EXPECT_EQ(grid->Cells(1, row), c.Title);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    if (c.After == Qt::Key_Tab)
      EXPECT_EQ(grid->Col(), 2) << "Tab went elsewhere than to the units";
    else
      grid->SetCol(2); // as a click on the units
    type(c.Units);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page) << "Enter after the units moved the wizard on";
    EXPECT_EQ(grid->Cells(2, row), c.Units);
    QTest::keyClick(grid, c.After == Qt::Key_Tab ? Qt::Key_Return : c.After); // on the grid: opens the cell
    EXPECT_EQ(wiz->Pages->ActivePage(), wiz->Delimited_Page) << "Enter on the grid moved the wizard on";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  }
  wiz->FormHide(wiz.get());
  instrument.Disconnect();
}

namespace {
void SendMouse(QWidget *W, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button, Qt::MouseButtons Buttons,
               Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QMouseEvent e(Type, QPointF(Pos), QPointF(W->mapToGlobal(Pos)), Button, Buttons, Modifiers);
  QCoreApplication::sendEvent(W, &e);
}

// Press on From at Pos, move and release over To's middle, as a hand on the mouse would.
void Drag(QWidget *From, QPoint Pos, QWidget *To, Qt::MouseButton Button = Qt::LeftButton,
          Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPoint target = From->mapFromGlobal(To->mapToGlobal(To->rect().center()));
  SendMouse(From, QEvent::MouseButtonPress, Pos, Button, Button, Modifiers);
  SendMouse(From, QEvent::MouseMove, (Pos + target) / 2, Qt::NoButton, Button, Modifiers);
  SendMouse(From, QEvent::MouseMove, target, Qt::NoButton, Button, Modifiers);
  SendMouse(From, QEvent::MouseButtonRelease, target, Button, Qt::NoButton, Modifiers);
}

QStringList TopLevels(const QTreeWidget *Tree) {
  QStringList r;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i)
    r << Tree->topLevelItem(i)->text(0);
  return r;
}
} // namespace

// A GPS on the line: Scan finds its sentences, the received grid shows when each came and how
// often, and sentences move between the grid and the tree by drag, ">" and "<".
TEST_F(RecordingWizard, TheNMEAPageScansAGPSAndMovesSentencesByDragAndButtons) {
  TClockScope clock;
  clock->FNow = EncodeDateTime(2024, 3, 1, 12, 0, 0, 0);
  TSimScope sim(TSimScope::GpsReceiver());
  TksInstrument instrument;
  wiz->SetInstrument(&instrument);
  Show(AllowedRecordingModes);
  wiz->SetPortName(sim.PortName());
  wiz->SetInstrument_Type(u"Generic Instrument"_s);
  wiz->NextExecute(wiz.get());
  ASSERT_TRUE(instrument.Connected()) << instrument.LastError().toStdString();
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Format_Page);
  wiz->Format->setCurrentIndex(wiz->Format->findText(u"NMEA 0183"_s));
  wiz->Format_Change(wiz.get());
  EXPECT_EQ(wiz->FormatType(), ftNMEA);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->NMEA_Page);
  wiz->NMEA_Scan->click();
  sim.Advance(3500);
  ASSERT_EQ(wiz->NMEAList(1)->Count(), 2) << wiz->NMEAList(1)->CommaText().toStdString();
  EXPECT_FALSE(wiz->NMEA_Remove->isEnabled());
  for (int row = 1; row <= 2; ++row) {
    const QString sentence = wiz->NMEA_Grid->Cells(0, row);
    EXPECT_TRUE(sentence.endsWith(u"GGA"_s) || sentence.endsWith(u"ZDA"_s)) << sentence.toStdString();
    EXPECT_EQ(wiz->NMEA_Grid->Cells(2, row), u"1.0"_s) << sentence.toStdString(); // once a second
  }
  // "Received" is the last reception, a second later after another second.
  const QTime first = QTime::fromString(wiz->NMEA_Grid->Cells(1, 1), u"hh:mm:ss"_s);
  ASSERT_TRUE(first.isValid()) << wiz->NMEA_Grid->Cells(1, 1).toStdString();
  sim.Advance(1000);
  EXPECT_EQ(QTime::fromString(wiz->NMEA_Grid->Cells(1, 1), u"hh:mm:ss"_s), first.addSecs(1));
  const QString gga = wiz->NMEA_Grid->Cells(0, 1);
  ASSERT_TRUE(gga.endsWith(u"GGA"_s));

  // Only the left button alone drags.
  QWidget *grid = wiz->NMEA_Grid->viewport(), *tree = wiz->NMEA_Tree->viewport();
  const QPoint ggaRow = wiz->NMEA_Grid->CellRect(0, 1).center();
  Drag(grid, ggaRow, tree, Qt::RightButton);
  Drag(grid, ggaRow, tree, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(wiz->NMEA_Tree->topLevelItemCount(), 0);
  Drag(grid, ggaRow, tree);
  ASSERT_EQ(TopLevels(wiz->NMEA_Tree), QStringList{gga});
  const QTreeWidgetItem *node = wiz->NMEA_Tree->topLevelItem(0);
  ASSERT_EQ(node->childCount(), 10); // the values of a fix
  EXPECT_EQ(node->child(1)->text(0), u"Latitude"_s);
  EXPECT_EQ(node->child(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(wiz->NMEAList(1)->Count(), 1);
  EXPECT_EQ(wiz->NMEAStrings(), gga);
  EXPECT_TRUE(wiz->Columns()->IndexOf(u"Latitude"_s) >= 0) << wiz->Columns()->CommaText().toStdString();
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->NMEA_Page, false));

  // The sentence goes back by a drag from its tree node (a value's row counts as the sentence).
  Drag(tree, wiz->NMEA_Tree->visualItemRect(node->child(2)).center(), grid);
  EXPECT_EQ(wiz->NMEA_Tree->topLevelItemCount(), 0);
  EXPECT_EQ(wiz->NMEAList(1)->Count(), 2);
  EXPECT_FALSE(wiz->ValidatePage(wiz.get(), wiz->NMEA_Page, false));

  // ">" takes the current row's sentence, ">>" the rest, "<<" gives them all back.
  wiz->NMEA_Grid->SetRow(1);
  wiz->NMEA_Add->click();
  EXPECT_EQ(TopLevels(wiz->NMEA_Tree), QStringList{gga});
  EXPECT_EQ(wiz->NMEA_Tree->topLevelItem(0)->childCount(), 10);
  wiz->NMEA_AddAll->click();
  EXPECT_EQ(wiz->NMEA_Tree->topLevelItemCount(), 2);
  EXPECT_EQ(wiz->NMEAList(1)->Count(), 0);
  sim.Advance(1000); // selected sentences go on arriving
  wiz->NMEA_Clear->click();
  EXPECT_EQ(wiz->NMEA_Tree->topLevelItemCount(), 0);
  EXPECT_EQ(wiz->NMEAList(1)->Count(), 2);
  wiz->FormHide(wiz.get());
  instrument.Disconnect();
}

// A tide gauge's fixed-width lines: the frame gets the line as it came to place its breaks on,
// and the preview cuts the lines at those breaks.
TEST_F(RecordingWizard, TheFixedPageShowsTheLineToPlaceTheBreaksOn) {
  TClockScope clock;
  TSimScope sim(TSimScope::TideGauge());
  TksInstrument instrument;
  wiz->SetInstrument(&instrument);
  Show(AllowedRecordingModes);
  wiz->SetPortName(sim.PortName());
  wiz->SetInstrument_Type(u"Tide Gauge"_s);
  wiz->NextExecute(wiz.get());
  ASSERT_TRUE(instrument.Connected()) << instrument.LastError().toStdString();
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Format_Page);
  wiz->Format->setCurrentIndex(wiz->Format->findText(u"Fixed Width Text"_s));
  wiz->Format_Change(wiz.get());
  ASSERT_EQ(wiz->FormatType(), ftFixed);
  wiz->NextExecute(wiz.get());
  ASSERT_EQ(wiz->Pages->ActivePage(), wiz->Fixed_Page);
  EXPECT_EQ(wiz->Fixed_Frame->Grid->Rows()->Count(), 0);
  sim.Advance(2500);
  ASSERT_EQ(wiz->Fixed_Frame->Grid->Rows()->Count(), 1);
  const QString sample = wiz->Fixed_Frame->Grid->Rows()->Strings(0);
  EXPECT_EQ(sample.size(), 9 + 8 + 6) << sample.toStdString(); // level, temperature, battery
  EXPECT_TRUE(sample.startsWith(u"    2.4"_s)) << sample.toStdString();
  EXPECT_FALSE(sample.contains(u'\r') || sample.contains(u'\n'));
  wiz->Fixed_Frame->AddColumn(9);
  wiz->Fixed_Frame->AddColumn(17);
  wiz->Format_Type_Change(wiz->Fixed_Frame); // the frame's change event, as a click on its ruler fires it
  EXPECT_TRUE(wiz->ValidatePage(wiz.get(), wiz->Fixed_Page, false));
  EXPECT_EQ(wiz->ColumnList()->Count(), 3);
  EXPECT_EQ(wiz->Fixed_Preview_Grid->Cells(1, 1), u"2.415"_s);
  EXPECT_EQ(wiz->Fixed_Preview_Grid->Cells(3, 1), u"12.6"_s);
  wiz->FormHide(wiz.get());
  instrument.Disconnect();
}

// The Files page's example and the files recorded name the same day: the local one, also when
// the UTC day is another. Stamps in the records stay UTC.
TEST_F(RecordingWizard, TheExampleNamesTheFileThatIsRecorded) {
  TClockScope clock;
  clock->FNow = EncodeDateTime(2024, 3, 2, 0, 30, 0, 0); // local; UTC is 23:30 the day before
  clock->FUtcOffsetDays = 1.0 / 24;
  TTempDir dir;
  Show(AllowedRecordingModes);
  wiz->File_Path->setEditText(dir.Path());
  wiz->FileExt = u"txt"_s;
  wiz->File_Change(wiz.get());
  const QString example = wiz->File_Example->text().mid(QStringLiteral("Example: ").size());
  EXPECT_TRUE(example.contains(u"20240302"_s)) << example.toStdString();
  TksRecordingPacket p;
  p.SetFileNaming(wiz->FileNaming());
  p.TimeStamp.Enabled = true;
  EXPECT_EQ(QFileInfo(p.FileName()).fileName(), example);
  p.ParsePacketData(nullptr, "12.5\r\n");
  p.Close();
  const QString recorded = dir.Path() + u"/20240302/"_s + example;
  ASSERT_TRUE(QFileInfo::exists(recorded)) << recorded.toStdString();
  EXPECT_EQ(ReadAll(recorded), QByteArray("2024-03-01 23:30:00\t12.5\r\n"));
}
