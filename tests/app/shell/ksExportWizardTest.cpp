#include "ksExportWizard.h"
#include "RadioGroup.h"
#include "ShellTestSupport.h"
#include "tqControls.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
struct TExportFixture : testing::Test {
  TShellCatalog Catalogue;
  TDialogScope Dialogs;
  TFormatSettings Saved = FormatSettings();
  std::unique_ptr<TwizExport> Wiz;
  TExportFixture() {
    FormatSettings().DecimalSeparator = u'.';
    FormatSettings().DateSeparator = u'/';
    FormatSettings().TimeSeparator = u':';
    FormatSettings().ShortDateFormat = u"dd/mm/yyyy"_s;
    Wiz = std::make_unique<TwizExport>();
    Wiz->CreateForm();
  }
  ~TExportFixture() override {
    Wiz.reset();
    FormatSettings() = Saved;
  }
  bool LabelEnabled(QWidget *Control) {
    for (QLabel *l : Control->parentWidget()->findChildren<QLabel *>())
      if (l->buddy() == Control) return l->isEnabled();
    ADD_FAILURE() << "no label";
    return false;
  }
};
} // namespace

TEST_F(TExportFixture, FileName) {
  const struct {
    const char *Folder, *Name;
    bool CastInfo;
    TksExportFormat Format;
    const char *Expected;
  } cases[] = {
      {"/data/", "CAST01", true, ksExportResonSimple, "/data/CAST01_Down_05_1_reson.svp"},
      {"/data/", "CAST01", false, ksExportResonSimple, "/data/CAST01_reson.svp"},
      {"C:\\Data\\", "CAST01", false, ksExportNeptune, "C:\\Data/CAST01.asvp"},
      {"/data", "", true, ksExportCarisSVP, "/data"},
      {"", "CAST01", true, ksExportCarisSVP, ""},
  };
  for (const auto &c : cases) {
    Wiz->File_Path->setCurrentText(QString::fromUtf8(c.Folder));
    Wiz->File_Name->setCurrentText(QString::fromUtf8(c.Name));
    Wiz->File_Append_CastInfo->setChecked(c.CastInfo);
    Wiz->SetFormat(c.Format);
    EXPECT_EQ(Wiz->FileName(), QString::fromUtf8(c.Expected)) << c.Folder << c.Name;
  }
  Wiz->File_Path->setCurrentText(u"/data/"_s);
  Wiz->File_Append_CastInfo->setChecked(true);
  Wiz->SetFormat(ksExportResonSimple);
  EXPECT_EQ(Wiz->File_Example_CastInfo->text(), "eg. CAST01_Down_05_1_reson.svp");
  Wiz->SetFileName(u"/casts/deep/CAST02_reson.svp"_s);
  EXPECT_EQ(Wiz->File_Path->currentText(), "/casts/deep/");
  EXPECT_EQ(Wiz->File_Name->currentText(), "CAST02");
  Wiz->File_Append_CastInfo->setChecked(false);
  EXPECT_EQ(Wiz->File_Example_CastInfo->text(), "");
  EXPECT_TRUE(TwizExport::FileFilter().startsWith(
      "Kestrane Data (*.ksd)|*.ksd|Kongsberg Simrad Neptune (*.asvp)|*.asvp|ELAC (*.sva)|*.sva"));
  EXPECT_TRUE(TwizExport::FileFilter().endsWith("|Kestrane Lumo SVP (*.txt)|*.txt"));
}

// Which boxes each format enables, and where the format settings show.
TEST_F(TExportFixture, EnablingByFormat) {
  const struct {
    TksExportFormat Format;
    bool Header, Vessel, Position, Settings, Decimal;
  } cases[] = {
      {ksExportKestrane, false, false, false, false, true},   {ksExportNeptune, true, false, true, false, true},
      {ksExportELAC, false, false, false, true, true},        {ksExportAMLcsv, false, false, false, true, false},
      {ksExportHypack, true, false, false, false, true},      {ksExportReson, true, true, true, true, true},
      {ksExportResonSimple, false, false, false, true, true}, {ksExportSonardyneSPI, false, false, false, true, true},
      {ksExportSonardynePRO, true, false, false, true, true}, {ksExportCarisSVP, false, false, true, true, true},
      {ksExportLumoSVP, false, false, true, false, true},
  };
  for (const auto &c : cases) {
    Wiz->SetFormat(c.Format);
    const char *name = ExportFormatNames[c.Format].toUtf8().constData();
    EXPECT_EQ(Wiz->Options_Message->isEnabled(), c.Header) << name;
    EXPECT_EQ(LabelEnabled(Wiz->Options_Message), c.Header) << name;
    EXPECT_EQ(Wiz->Options_Vessel->isEnabled(), c.Vessel) << name;
    EXPECT_EQ(Wiz->Options_Latitude->isEnabled(), c.Position) << name;
    EXPECT_EQ(Wiz->Options_Longitude->isEnabled(), c.Position) << name;
    EXPECT_EQ(Wiz->Options_Position_Note->isEnabled(), c.Position) << name;
    EXPECT_TRUE(Wiz->Options_Cast_Start->isEnabled()) << name;
    EXPECT_EQ(!Wiz->FormatSettings->isHidden(), c.Settings) << name;
    EXPECT_EQ(Wiz->FormatSettings_Decimal_Separator->isEnabled(), c.Decimal) << name;
  }
}

// Conventions are remembered per format; a separator equal to the program's is not stored.
TEST_F(TExportFixture, PerFormatSettings) {
  Wiz->SetFormat(ksExportCarisSVP);
  EXPECT_EQ(Wiz->FormatSettings_Date_Order->currentText(), "DMY"); // from the short date format
  EXPECT_EQ(Wiz->FormatSettings_Date_Separator->currentText(), "/");
  Wiz->FormatSettings_Date_Separator->setCurrentText(u"-"_s);
  Wiz->FormatSettings_Date_Order->setCurrentText(u"YMD"_s);
  Wiz->FormSave(nullptr);
  const QString caris = u"Export\\Formats\\Caris"_s, elac = u"Export\\Formats\\ELAC"_s;
  EXPECT_EQ(Catalog->ReadRegistryString(caris, u"Date_Separator"_s, u"none"_s), "-");
  EXPECT_EQ(Catalog->ReadRegistryString(caris, u"Date_Order"_s), "YMD");
  EXPECT_FALSE(Catalog->RegistryItemExists(caris, u"Time_Separator"_s));
  EXPECT_FALSE(Catalog->RegistryItemExists(caris, u"Decimal_Separator"_s));
  EXPECT_EQ(Catalog->ReadRegistryInteger(u"Export"_s, u"Format"_s, -1), int(ksExportCarisSVP));

  Wiz->SetFormat(ksExportELAC);
  EXPECT_EQ(Wiz->FormatSettings_Date_Separator->currentText(), "/");
  EXPECT_EQ(Wiz->FormatSettings_Date_Order->currentText(), "DMY");
  Wiz->FormSave(nullptr);
  EXPECT_FALSE(Catalog->RegistryItemExists(elac, u"Date_Separator"_s));
  Wiz->SetFormat(ksExportCarisSVP);
  EXPECT_EQ(Wiz->FormatSettings_Date_Separator->currentText(), "-");
  EXPECT_EQ(Wiz->FormatSettings_Date_Order->currentText(), "YMD");
  TksExportOptions o = Wiz->Options();
  EXPECT_EQ(o.DateOrder, u'Y');
  EXPECT_EQ(o.DateSeparator, u'-');
  EXPECT_EQ(o.DecimalSeparator, u'.');

  // a wizard made later starts from what was saved
  Wiz->FormSave(nullptr);
  TwizExport again;
  again.CreateForm();
  EXPECT_EQ(again.Format(), ksExportCarisSVP);
  EXPECT_EQ(again.FormatSettings_Date_Separator->currentText(), "-");
}

// The conventions chosen for a format stay when the header is edited, and a decimal comma
// chosen under a program that writes decimal commas comes back in the next run.
TEST_F(TExportFixture, ChosenConventionsStay) {
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().DateSeparator = u'.';
  Wiz->SetFormat(ksExportReson);
  ASSERT_TRUE(Wiz->FormatSettings_Decimal_Separator->isEnabled());
  Wiz->FormatSettings_Date_Separator->setCurrentText(u"-"_s);
  Wiz->FormatSettings_Date_Order->setCurrentText(u"YMD"_s);
  Wiz->FormatSettings_Decimal_Separator->setCurrentText(u","_s);
  Wiz->Options_Message->setCurrentText(u"Harbour survey, station 7"_s);
  EXPECT_EQ(Wiz->Options().DateSeparator, u'-');
  EXPECT_EQ(Wiz->Options().DateOrder, u'Y');
  Wiz->FormSave(nullptr);
  TwizExport again;
  again.CreateForm();
  EXPECT_EQ(again.Format(), ksExportReson);
  EXPECT_EQ(again.Options().DecimalSeparator, u',');
  EXPECT_EQ(again.Options().DateSeparator, u'-');
}

TEST_F(TExportFixture, PositionEntryAndValidation) {
  Wiz->SetFormat(ksExportReson);
  Wiz->Options_Latitude->setText(u"50 30.5"_s);
  Wiz->Position_Exit(Wiz->Options_Latitude);
  EXPECT_TRUE(Wiz->Options_Latitude->text().endsWith(u'N')) << Wiz->Options_Latitude->text().toStdString();
  EXPECT_NEAR(Wiz->Options().Latitude, 50.508333, 1e-5);
  Wiz->Options_Latitude->setText(u"-50 30.5"_s);
  Wiz->Position_Exit(Wiz->Options_Latitude);
  EXPECT_TRUE(Wiz->Options_Latitude->text().endsWith(u'S')) << Wiz->Options_Latitude->text().toStdString();
  EXPECT_NEAR(Wiz->Options().Latitude, -50.508333, 1e-5);

  Wiz->Options_Longitude->clear();
  Wiz->Options_Longitude->setFocus();
  QTest::keyClicks(Wiz->Options_Longitude, u"3+x n"_s);
  EXPECT_EQ(Wiz->Options_Longitude->text(), "3 n");
  Wiz->Options_Longitude->clear();
  QTest::keyClicks(Wiz->Options_Longitude, u"-4"_s);
  EXPECT_EQ(Wiz->Options_Longitude->text(), "-4");

  // the checks in their order, each on the enabled boxes only
  Wiz->Options_Message->setCurrentText(u" "_s);
  Wiz->Options_Vessel->setCurrentText(u""_s);
  Wiz->Options_Latitude->setText(u"abc"_s);
  Wiz->Options_Cast_Start->setText(u""_s);
  const char *expected[] = {"Header not Defined", "Vessel not Defined", "Latitude not Defined",
                            "Cast Start not Defined"};
  auto fix = [&](int step) {
    if (step == 0) Wiz->Options_Message->setCurrentText(u"Harbour survey"_s);
    if (step == 1) Wiz->Options_Vessel->setCurrentText(u"RV Orvel"_s);
    if (step == 2) Wiz->Options_Latitude->setText(u"50 30"_s);
    if (step == 3) Wiz->Options_Cast_Start->setText(u"0.5"_s);
  };
  for (int step = 0; step < 4; ++step) {
    Dialogs->Shown.clear();
    EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true));
    EXPECT_EQ(Dialogs->Shown.value(0), QString::fromUtf8(expected[step]));
    fix(step);
  }
  EXPECT_TRUE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true));
  // A readable number is no position unless it lies on the globe; it is left as typed.
  const struct {
    const char *Latitude, *Longitude, *Message;
  } positions[] = {{"5030.5", "3", "Latitude not Defined"},
                   {"50", "-200", "Longitude not Defined"},
                   {"-90", "180", ""}};
  for (const auto &c : positions) {
    Dialogs->Shown.clear();
    Wiz->Options_Latitude->setText(QString::fromLatin1(c.Latitude));
    Wiz->Position_Exit(Wiz->Options_Latitude);
    Wiz->Options_Longitude->setText(QString::fromLatin1(c.Longitude));
    Wiz->Position_Exit(Wiz->Options_Longitude);
    EXPECT_EQ(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true), !*c.Message) << c.Latitude;
    EXPECT_EQ(Dialogs->Shown.value(0), QString::fromLatin1(c.Message)) << c.Latitude;
  }
  EXPECT_EQ(Wiz->Options_Latitude->text().left(2), "90");
  Wiz->Options_Latitude->setText(u"5030.5"_s);
  Wiz->Position_Exit(Wiz->Options_Latitude);
  EXPECT_EQ(Wiz->Options_Latitude->text(), "5030.5");
  Wiz->Options_Latitude->setText(u"50 30"_s);
  Wiz->SetFormat(ksExportELAC); // no header wanted: a blank one passes
  Wiz->Options_Message->setCurrentText(u""_s);
  EXPECT_TRUE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, false));

  Dialogs->Shown.clear();
  Wiz->File_Path->setCurrentText(u"/"_s);
  EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Files_Page, true));
  Wiz->File_Path->setCurrentText(u"/data"_s);
  Wiz->File_Name->setCurrentText(u".."_s);
  EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Files_Page, true));
  EXPECT_EQ(Dialogs->Shown, QStringList({"Export directory not defined", "Export filename not defined"}));
}

// The wizard takes the file's header and folder; exporting with what it gives writes the same
// bytes as the library's export given the same choices.
TEST_F(TExportFixture, ExportMatchesLibrary) {
  TTempDir dir;
  auto file = MakeCTDCast();
  file->SetFileName(dir.File(u"CAST07.ksd"_s));
  file->Header()->Values(vhSiteInfo); // none
  Wiz->File_Path->setCurrentText(u"/no/such/folder"_s);
  Wiz->Prepare(u"Export Data As"_s, file.get());
  EXPECT_EQ(Wiz->windowTitle(), "Export Data As");
  Wiz->Options_Message->setCurrentText(u"Last header"_s); // typed for this export
  EXPECT_EQ(Wiz->File_Path->currentText(), dir.Path());
  EXPECT_EQ(Wiz->File_Name->currentText(), "CAST07");

  Wiz->SetFormat(ksExportReson);
  Wiz->Options_Vessel->setCurrentText(u"RV Orvel"_s);
  Wiz->Options_Latitude->setText(u"50 30.5 N"_s);
  Wiz->Options_Longitude->setText(u"1 15.25 W"_s);
  Wiz->Options_Cast_Start->setText(u"1.5"_s);
  Wiz->Options_Cast_Interval->setText(u"2"_s);
  Wiz->Options_Cast_Direction->setCurrentIndex(ksCastDown);
  Wiz->FormatSettings_Date_Separator->setCurrentText(u"-"_s);
  ASSERT_TRUE(Wiz->ValidatePage(Wiz.get(), nullptr, false));
  const QString target = Wiz->FileName();
  EXPECT_EQ(target, dir.File(u"CAST07_Down_15_2.log"_s));
  ASSERT_GT(file->Export(target, Wiz->Format(), Wiz->Options()), 0);

  TksExportOptions o;
  o.Message = u"Last header"_s;
  o.Vessel = u"RV Orvel"_s;
  o.Latitude = 50 + 30.5 / 60;
  o.Longitude = -(1 + 15.25 / 60);
  o.Cast.Start = 1.5;
  o.Cast.Interval = 2;
  o.Cast.Direction = ksCastDown;
  o.DateOrder = u'D';
  o.DateSeparator = u'-';
  o.TimeSeparator = u':';
  o.DecimalSeparator = u'.';
  const QString reference = dir.File(u"reference.log"_s);
  ASSERT_GT(file->Export(reference, ksExportReson, o), 0);
  EXPECT_EQ(ReadAll(target), ReadAll(reference));
  EXPECT_GT(ReadAll(target).count('\n'), 10);
}

// A file whose header has no position but whose records hold GPS fixes: the export takes the
// first fix the filter keeps, and the Caris header writes it rounded to the second (22 00.5 S is
// 22 00 30 S, a double's 29.999... s). A missing header text is named as its box is labelled.
TEST_F(TExportFixture, TheFilesOwnPositionIsUsedWhereItsHeaderHasNone) {
  TTempDir dir;
  auto file = MakeCTDCast(5);
  file->SetFileName(dir.File(u"GPSCAST.ksd"_s));
  file->AddColumn(u"Latitude"_s, ntLatitude);
  file->AddColumn(u"Longitude"_s, ntLongitude);
  const int iLat = file->Columns()->IndexOfName(u"Latitude"_s), iLon = file->Columns()->IndexOfName(u"Longitude"_s);
  for (int r = 0; r < file->DataCount(); ++r) {
    file->SetValue(iLat, r, r == 0 ? MissingDouble : -(22 + 0.5 / 60));
    file->SetValue(iLon, r, r == 0 ? MissingDouble : 113.5 + r * 1e-4);
  }
  Wiz->Options_Latitude->clear();
  Wiz->Options_Longitude->clear();
  Wiz->Prepare(u"Export Data As"_s, file.get());
  Wiz->SetFormat(ksExportCarisSVP);
  Dialogs->Shown.clear();
  EXPECT_TRUE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true)) << Dialogs->Shown.join(u" | "_s).toStdString();
  EXPECT_NEAR(Wiz->Options().Latitude, -(22 + 0.5 / 60), 1e-9);
  EXPECT_NEAR(Wiz->Options().Longitude, 113.5001, 1e-6);
  ASSERT_GT(file->Export(dir.File(u"cast.svp"_s), Wiz->Format(), Wiz->Options()), 0);
  const QStringList lines = QString::fromLatin1(ReadAll(dir.File(u"cast.svp"_s))).split(u"\r\n"_s);
  ASSERT_GT(lines.size(), 3);
  EXPECT_TRUE(lines[2].endsWith(u" -022:00:30 113:30:00"_s)) << lines[2].toStdString();
  // a header's own position comes first
  file->Header()->SetKey(vhLatitude, u"10 30 N"_s);
  Wiz->Prepare(u"Export Data As"_s, file.get());
  EXPECT_NEAR(Wiz->Options().Latitude, 10.5, 1e-9);
  EXPECT_NEAR(Wiz->Options().Longitude, 113.5001, 1e-6);
  Wiz->SetFormat(ksExportHypack);
  Wiz->Options_Message->setCurrentText(QString());
  Dialogs->Shown.clear();
  EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true));
  EXPECT_EQ(Dialogs->Shown.value(0), u"Header not Defined"_s);
}

namespace {
// Replaces what an editable box shows as the user does: all of it selected, then typed over.
void TypeOver(QComboBox *Box, const QString &Text) {
  Box->lineEdit()->setFocus();
  Box->lineEdit()->selectAll();
  QTest::keyClicks(Box->lineEdit(), Text);
}
} // namespace

// After an earlier export remembered a folder and a header, a folder typed over it (one that
// exists, or a new one) or picked with "...", and a header typed over the remembered one, are
// what the export uses when the wizard closes, and they go to the top of the remembered lists.
TEST_F(TExportFixture, AFolderAndHeaderTypedOrPickedAreTheOnesUsed) {
  TTempDir dir;
  const QString north = dir.File(u"north"_s);
  ASSERT_TRUE(QDir().mkpath(north));
  // the earlier export
  Wiz->SetFormat(ksExportReson);
  Wiz->Options_Message->setCurrentText(u"North berth"_s);
  Wiz->File_Path->setCurrentText(north);
  Wiz->FormHide(nullptr);
  ASSERT_EQ(Wiz->File_Path->itemText(0), north);

  auto file = MakeCTDCast(5);
  file->SetFileName(dir.File(u"casts/CAST07.ksd"_s));
  const struct {
    const char *Folder;
    bool Picked;
  } cases[] = {{"out", false}, {"new/out2", false}, {"picked", true}};
  for (const auto &c : cases) {
    const QString folder = dir.File(QString::fromLatin1(c.Folder));
    if (c.Folder != std::string("new/out2")) {
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    Dialogs->Files = {folder};
    QTimer::singleShot(0, Wiz.get(), [&] {
      EXPECT_GE(Wiz->Options_Message->findText(u"North berth"_s), 0) << c.Folder; // offered, not filled in
      TypeOver(Wiz->Options_Message, u"Buoy 7"_s);
      TypeOver(Wiz->Options_Vessel, u"RV Tern"_s);
      Wiz->Options_Latitude->setText(u"33 30 S"_s);
      Wiz->Options_Longitude->setText(u"151 15 E"_s);
      Wiz->Next->click();
      if (Wiz->Pages->ActivePage() != Wiz->Files_Page) {
        ADD_FAILURE() << Dialogs->Shown.join(u" | "_s).toStdString();
        Wiz->reject();
        return;
      }
      if (c.Picked)
        Wiz->File_Path_Button->click();
      else
        TypeOver(Wiz->File_Path, folder);
      QTest::keyClick(Wiz->File_Path->lineEdit(), Qt::Key_Tab);
      Wiz->Finish->click();
      if (Wiz->isVisible()) Wiz->reject(); // refused: the failure shows below
    });
    ASSERT_TRUE(Wiz->Execute(u"Export Data As"_s, file.get())) << c.Folder;
    EXPECT_EQ(Wiz->FileName(), folder + u"/CAST07_Down_05_1.log"_s) << c.Folder;
    EXPECT_EQ(Wiz->Options().Message, u"Buoy 7"_s) << c.Folder;
    EXPECT_EQ(Wiz->File_Path->itemText(0), folder) << c.Folder;
    EXPECT_EQ(Wiz->Options_Message->itemText(0), u"Buoy 7"_s) << c.Folder;
    EXPECT_GE(Wiz->File_Path->findText(north), 1) << c.Folder; // still remembered, below
    EXPECT_EQ(Catalog->ReadRegistryString(u"Export"_s, u"Path"_s), folder) << c.Folder;
    // the next run starts where this one left
    Wiz->Options_Message->setCurrentText(u"North berth"_s);
  }
}

// A file without a position or a site of its own gets none, never the one of the file exported
// before; one whose records hold plain Latitude and Longitude columns gets its own.
TEST_F(TExportFixture, APositionAndASiteComeFromTheFileOrTheUserNeverFromAnEarlierExport) {
  TTempDir dir;
  auto first = MakeCTDCast(5);
  first->SetFileName(dir.File(u"cast_a.ksd"_s));
  first->Header()->SetKey(vhLatitude, u"-22.00833"_s);
  first->Header()->SetKey(vhLongitude, u"-17.94"_s);
  first->Header()->SetKey(vhSiteInfo, u"North berth"_s);
  Wiz->Prepare(u"Export Data As"_s, first.get());
  Wiz->SetFormat(ksExportCarisSVP);
  EXPECT_NEAR(Wiz->Options().Latitude, -22.00833, 1e-9);
  EXPECT_EQ(Wiz->Options().Message, u"North berth"_s);
  Wiz->FormHide(nullptr);

  auto bare = MakeCTDCast(5);
  bare->SetFileName(dir.File(u"cast_b.ksd"_s));
  Wiz->Prepare(u"Export Data As"_s, bare.get());
  EXPECT_EQ(Wiz->Options_Latitude->text(), QString());
  EXPECT_EQ(Wiz->Options_Message->currentText(), QString());
  // Sonardyne PRO writes the header as its comment: it asks for one rather than take the other's
  Wiz->SetFormat(ksExportSonardynePRO);
  Dialogs->Shown.clear();
  EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true));
  EXPECT_EQ(Dialogs->Shown.value(0), u"Header not Defined"_s);
  Wiz->SetFormat(ksExportCarisSVP);
  EXPECT_TRUE(IsMissing(Wiz->Options().Latitude));
  EXPECT_TRUE(IsMissing(Wiz->Options().Longitude));
  Dialogs->Shown.clear();
  EXPECT_FALSE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, true)); // Caris asks for it
  EXPECT_EQ(Dialogs->Shown.value(0), u"Latitude not Defined"_s);
  // Hypack does not ask: its file writes no position rather than another cast's
  Wiz->SetFormat(ksExportHypack);
  Wiz->Options_Message->setCurrentText(u"Buoy 7"_s);
  EXPECT_TRUE(Wiz->ValidatePage(Wiz.get(), Wiz->Options_Page, false));
  ASSERT_GT(bare->Export(dir.File(u"b.vel"_s), Wiz->Format(), Wiz->Options()), 0);
  const QString header = QString::fromLatin1(ReadAll(dir.File(u"b.vel"_s))).section(u"\r\n"_s, 0, 0);
  EXPECT_FALSE(header.contains(u"-22"_s)) << header.toStdString();
  EXPECT_TRUE(header.startsWith(u"FTP NEW 3   "_s)) << header.toStdString();

  // plain columns of those titles, not typed as a GPS's
  auto columns = MakeCTDCast(5);
  columns->SetFileName(dir.File(u"cast_c.csv"_s));
  columns->AddColumn(u"Latitude"_s, ntFloat);
  columns->AddColumn(u"Longitude"_s, ntFloat);
  const int lat = columns->Columns()->IndexOfName(u"Latitude"_s), lon = columns->Columns()->IndexOfName(u"Longitude"_s);
  for (int r = 0; r < columns->DataCount(); ++r) {
    columns->SetValue(lat, r, -33.5);
    columns->SetValue(lon, r, 151.25);
  }
  Wiz->Prepare(u"Export Data As"_s, columns.get());
  EXPECT_NEAR(Wiz->Options().Latitude, -33.5, 1e-9);
  EXPECT_NEAR(Wiz->Options().Longitude, 151.25, 1e-9);
}
