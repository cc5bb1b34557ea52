/*
 * Tests the wizard dialog base using TSampleWizard, which has three pages: a required instrument
 * name, a page with no controls, and options. Its settings are read from an INI file in FormShow
 * and written only by Apply. RunWizard posts a script on a zero-delay timer, so the script runs
 * inside Execute's modal loop and must close the dialog itself. The cases cover stepping in wizard
 * mode, cancelling, running once as a tabbed dialog that starts on a given page, number spin
 * texts, key filters for number edits, loading a combo box from a list section, and spin buttons
 * that step an edit.
 */
#include "tqWizards.h"
#include "TestSupport.h"
#include <QCheckBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// A small wizard: an instrument name that must be given, a page with no controls, and options.
// Its settings live in an INI file: read when it shows, written by Apply.
class TSampleWizard : public TCustomWizard {
public:
  // The edits and the check box are public so the scripts can fill them and read them back.
  TtqEdit *Instrument, *Depth;
  QCheckBox *Log;
  TTabSheet *OptionsPage;

  // The first and last pages go through AddPage with a caption and a description. The middle page
  // is only parented to Pages and has no controls, which makes it the page the wizard skips.
  TSampleWizard(const QString &SettingsFile) : FSettingsFile(SettingsFile) {
    auto *first = AddPage(new TTabSheet, "Instrument", "Choose the instrument that this wizard sets up.");
    Instrument = new TtqEdit(Body(first));
    Instrument->LabelCaptions().SetLeft("Name");
    Instrument->SetLabelVisible(Instrument->LabelVisible());
    (new TTabSheet(Pages))->SetCaption("Empty");
    OptionsPage = AddPage(new TTabSheet, "Options", QString());
    QWidget *options = Body(OptionsPage);
    Depth = new TtqEdit(options);
    Depth->LabelCaptions().SetLeft("Start depth");
    Depth->SetLabelVisible(Depth->LabelVisible());
    Log = new QCheckBox("Log to file", options);
  }

  // The base runs first, then woWizard is added. The tabbed test shows Options back at exactly
  // woWizard after a run started as a dialog.
  void FormCreate(TObject *Sender) override {
    TCustomWizard::FormCreate(Sender);
    SetOptions(Options() | woWizard);
    for (TTabSheet *page : {Pages->Pages(0), OptionsPage}) {
      // The panels are found by the object name "Body" that Body() gives them.
      ArrangeVertical(page->findChild<TtqPanel *>("Body"));
    }
  }
  // Settings are loaded before the base FormShow. Missing keys give MissingDouble or MissingValue,
  // so a first run starts with empty controls.
  void FormShow(TObject *Sender) override {
    TMemIniFile ini(FSettingsFile);
    SetControlText(Instrument, ini.ReadString("Wizard", "Instrument", ""));
    SetControlFloat(Depth, ini.ReadFloat("Wizard", "Depth", MissingDouble));
    SetControlInteger(Log, ini.ReadInteger("Wizard", "Log", MissingValue));
    TCustomWizard::FormShow(Sender);
  }
  // A null Page means the whole dialog, as in the OK check of tabbed mode. The instrument check
  // then applies along with the first page's own check.
  bool ValidatePage(TObject *Sender, TTabSheet *Page, bool Prompt) override {
    if ((!Page || Page == Pages->Pages(0)) && GetControlText(Instrument).isEmpty())
      return ShowPageError(Instrument, Prompt, "Instrument not selected");
    return TCustomWizard::ValidatePage(Sender, Page, Prompt);
  }
  // Apply runs only when the wizard finishes, and UpdateFile writes the file. Cancel and Escape
  // therefore leave no file.
  bool Apply() override {
    TMemIniFile ini(FSettingsFile);
    ini.WriteString("Wizard", "Instrument", GetControlText(Instrument));
    ini.WriteFloat("Wizard", "Depth", GetControlFloat(Depth));
    ini.WriteInteger("Wizard", "Log", IsControlChecked(Log));
    ini.UpdateFile();
    return TCustomWizard::Apply();
  }

private:
  // The client area of a page, where its controls are stacked.
  static TtqPanel *Body(TTabSheet *page) {
    auto *body = new TtqPanel(page);
    body->setObjectName("Body");
    // The static_cast requires the page's layout to be a TAlignLayout, and alClient makes the
    // panel fill the page.
    static_cast<TAlignLayout *>(page->layout())->AddWidget(body, alClient);
    return body;
  }
  QString FSettingsFile;
};

// Runs the wizard with Script acting on it once it shows.
bool RunWizard(TCustomWizard &w, const std::function<void()> &Script, bool Wizard = true, int Page = -1) {
  // The zero-delay timer fires only once Execute's event loop runs, so the script sees the dialog
  // already shown.
  QTimer::singleShot(0, &w, [&] {
    // TQ_WIZARD_SHOT=folder keeps a picture of each run's first page to look at.
    static int shot = 0;
    if (const QString folder = qEnvironmentVariable("TQ_WIZARD_SHOT"); !folder.isEmpty())
      w.grab().save(QString("%1/wizard%2.png").arg(folder).arg(++shot));
    Script();
    // A dialog left open is cancelled, so Execute returns and the test reports it instead of
    // hanging.
    if (w.isVisible()) {
      ADD_FAILURE() << "the script left the wizard open";
      w.done(mrCancel);
    }
  });
  // Wizard false runs it as a tabbed dialog, and Page picks the page to start on.
  return w.Execute(Wizard, Page);
}
} // namespace

TEST(tqWizard, StepsThroughItsPagesValidatesAndSavesOnFinish) {
  TTempDir dir;
  TDialogScope dialogs;
  const QString settings = dir.File("settings.ini");
  // A decimal comma checks that the depth goes through the float conversions and comes back in the
  // same form. TRestore resets the format settings however the test exits.
  FormatSettings().DecimalSeparator = u',';
  struct TRestore {
    ~TRestore() { FormatSettings() = SystemFormatSettings(); }
  } restore;
  {
    TSampleWizard w(settings);
    const bool ok = RunWizard(w, [&] {
      // The page without controls is skipped; Finish only on the last page.
      EXPECT_EQ(w.ActivePageCount(), 2);
      EXPECT_EQ(w.Pages->ActivePageIndex(), 0);
      EXPECT_FALSE(w.Back->isEnabled());
      EXPECT_FALSE(w.Finish->isEnabled());
      EXPECT_EQ(w.Finish->text(), "&Finish");
      EXPECT_FALSE(w.Pages->TabBar()->isVisible());

      w.Next->click(); // no instrument yet
      EXPECT_EQ(dialogs->Shown, QStringList{"Instrument not selected"});
      EXPECT_EQ(w.Pages->ActivePageIndex(), 0);

      w.Instrument->setText("CTD-7");
      w.Next->click();
      // Next from page 0 lands on page 2, skipping the empty page 1, and Next is disabled on the
      // last page.
      EXPECT_EQ(w.Pages->ActivePageIndex(), 2);
      EXPECT_TRUE(w.Back->isEnabled());
      EXPECT_FALSE(w.Next->isEnabled());
      EXPECT_TRUE(w.Finish->isEnabled());
      w.Depth->setText("12,5");
      w.Log->setChecked(true);

      w.Back->click();
      EXPECT_EQ(w.Pages->ActivePageIndex(), 0);
      EXPECT_EQ(w.Instrument->text(), "CTD-7");
      w.Next->click();
      EXPECT_EQ(w.Depth->text(), "12,5");
      w.Finish->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(w.Options(), TWizardOptions(woWizard));
  }
  // A second wizard on the same file shows the saved values. Cancel makes Execute return false.
  TSampleWizard next(settings);
  EXPECT_FALSE(RunWizard(next, [&] {
    EXPECT_EQ(next.Instrument->text(), "CTD-7");
    EXPECT_EQ(next.Depth->text(), "12,5");
    EXPECT_TRUE(next.Log->isChecked());
    next.Cancel->click();
  }));
}

TEST(tqWizard, CancelAndEscapeSaveNothing) {
  TTempDir dir;
  TDialogScope dialogs;
  const QString settings = dir.File("settings.ini");
  // Runs once with the Cancel button and once with Escape. Neither may create the settings file.
  for (bool escape : {false, true}) {
    TSampleWizard w(settings);
    EXPECT_FALSE(RunWizard(w, [&] {
      w.Instrument->setText("CTD-7");
      w.Next->click();
      if (escape)
        QTest::keyClick(&w, Qt::Key_Escape);
      else
        w.Cancel->click();
    }));
    EXPECT_FALSE(QFile::exists(settings));
  }
}

TEST(tqWizard, RunsAsATabbedDialogForOneRunAndShowsThePageOfAFailedCheck) {
  TDialogScope dialogs;
  TTempDir dir;
  TSampleWizard w(dir.File("settings.ini"));
  bool applied = false;
  w.SetOnApply(TNotifyEvent::Bind(&w, [&](TObject *) { applied = true; }));
  EXPECT_FALSE(RunWizard(
      w,
      [&] {
        // Execute(false, 2) starts on page 2 with Back and Next hidden and Finish captioned as OK.
        EXPECT_EQ(w.Pages->ActivePageIndex(), 2);
        EXPECT_TRUE(w.Back->isHidden());
        EXPECT_TRUE(w.Next->isHidden());
        EXPECT_EQ(w.Finish->text(), "&OK");
        EXPECT_TRUE(w.Finish->isEnabled());
        EXPECT_TRUE(w.Pages->Pages(0)->TabVisible());
        EXPECT_FALSE(w.Pages->Pages(1)->TabVisible()); // no controls: disabled, no tab
        // A tab change away from a page that does not validate is refused silently.
        w.Pages->SetActivePageIndex(0);
        // Page 0 fails its check, so the tab change is refused with no message. The only message
        // shown comes later, from OK.
        w.Pages->TabBar()->setCurrentIndex(2);
        EXPECT_EQ(w.Pages->ActivePageIndex(), 0);
        w.Pages->SetActivePageIndex(2);
        // OK checks the whole dialog: the failing page comes to the front.
        w.Finish->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Pages->ActivePageIndex(), 0);
        EXPECT_FALSE(applied);
        w.Cancel->click();
      },
      false, 2));
  EXPECT_EQ(dialogs->Shown, QStringList{"Instrument not selected"});
  // After this run the options are back to plain woWizard and OnApply is cleared.
  EXPECT_EQ(w.Options(), TWizardOptions(woWizard));
  EXPECT_FALSE(w.OnApply().Assigned());
}

TEST(tqWizard, SpinTexts) {
  const double none = MissingDouble;
  struct {
    double Value;
    bool Up;
    const char *Expected; // with "." as separator
  } cases[] = {{3.7, true, "4.7"}, {9, true, "10"},   {10, true, "20"},     {370, true, "470"}, {0.05, true, "0.06"},
               {-1, true, "-0.9"}, {0, true, "2"},    {37.5, true, "47"},   {20, false, "10"},  {10, false, "9"},
               {1.5, false, "1"},  {1, false, "0.9"}, {0.1, false, "0.09"}, {0, false, "0.9"},  {none, true, ""}};
  // Every case runs with both separators, with '.' in the expected text swapped for the current
  // separator.
  for (QChar sep : {QChar(u'.'), QChar(u',')}) {
    FormatSettings().DecimalSeparator = sep;
    for (const auto &c : cases) {
      const QString got = c.Up ? SpinUpText(c.Value, none, none, 0) : SpinDownText(c.Value, none, none, 0);
      // The table shows the step following the value's size: 9 up gives 10 but 10 up gives 20, and
      // 1 down gives 0.9 while 1.5 down gives 1.
      EXPECT_EQ(got, QString(c.Expected).replace('.', sep)) << c.Value << (c.Up ? " up" : " down");
    }
  }
  FormatSettings() = SystemFormatSettings();
  EXPECT_EQ(SpinUpText(none, 5, 8, 0), "6");   // from Min
  EXPECT_EQ(SpinUpText(9, none, 50, 0), "10"); // clamped values stay in bounds
  // 9.5 up would pass Max 9.8, so it stops at 9.8.
  EXPECT_EQ(SpinUpText(9.5, none, 9.8, 0), "9.8");
  // The integer forms are bounded too: a missing value spins up to Max 10, and 3 down with a
  // fourth argument of 5 stops at Min 1.
  EXPECT_EQ(IntegerSpinUpText(MissingValue, 1, 10, 1), "10");
  EXPECT_EQ(IntegerSpinDownText(3, 1, 10, 5), "1");
  // With no value and no bounds there is nothing to spin from, so the text is empty.
  EXPECT_EQ(IntegerSpinUpText(MissingValue, MissingValue, MissingValue, 1), "");
}

TEST(tqWizard, KeyFiltersOfNumberEdits) {
  TCustomWizard w;
  // A key passes when the filter leaves it unchanged; a refused key comes back altered.
  auto passes = [&](bool isFloat, QChar c) {
    QChar k = c;
    isFloat ? w.FloatKeyPress(&w, k) : w.IntegerKeyPress(&w, k);
    return k == c;
  };
  FormatSettings().DecimalSeparator = u',';
  // Digits, both signs, backspace (8) and Enter (13) pass both filters.
  for (QChar c : {QChar(u'7'), QChar(u'-'), QChar(u'+'), QChar(8), QChar(13)}) {
    EXPECT_TRUE(passes(false, c)) << int(c.unicode());
    EXPECT_TRUE(passes(true, c)) << int(c.unicode());
  }
  EXPECT_FALSE(passes(false, u','));
  // Only the float filter takes the current decimal separator. The other separator and 'e' are
  // refused.
  EXPECT_TRUE(passes(true, u','));
  EXPECT_FALSE(passes(true, u'.'));
  EXPECT_FALSE(passes(true, u'e'));
  FormatSettings() = SystemFormatSettings();
  // Bound to an edit, a swallowed key never reaches the text.
  TtqEdit edit;
  edit.SetOnKeyPress(TKeyPressEvent(&w, &TCustomWizard::IntegerKeyPress));
  // Once bound to an edit, the letter and the dot never reach the text, which leaves "123".
  QTest::keyClicks(&edit, "1a2.3");
  EXPECT_EQ(edit.text(), "123");
}

TEST(tqWizard, ReadComboBoxSectionSelectsTheRememberedEntry) {
  TMemIniFile ini("");
  QStringList mru{"COM3", "COM1"};
  TStringList list;
  list.AddStrings(mru);
  WriteListSection(&ini, "Ports", &list, 0);
  QComboBox dropDown;
  dropDown.addItem("COM9");
  // The section's first entry, COM3, is selected, and both stored entries are added beside COM9,
  // making 3 items.
  EXPECT_TRUE(ReadComboBoxSection(&ini, "Ports", &dropDown));
  EXPECT_EQ(GetControlText(&dropDown), "COM3");
  EXPECT_EQ(dropDown.count(), 3);
  QComboBox editable;
  editable.setEditable(true);
  editable.setEditText("/dev/ttyUSB0");
  // A missing section returns false and leaves the editable text alone.
  EXPECT_FALSE(ReadComboBoxSection(&ini, "Missing", &editable));
  EXPECT_EQ(GetControlText(&editable), "/dev/ttyUSB0");
}

TEST(tqWizard, SpinButtonsStepTheirEdit) {
  TCustomWizard wizard;
  QLineEdit edit;
  TSpinButton spin;
  spin.SetFocusControl(&edit);
  spin.OnUpClick = TNotifyEvent(&wizard, &TCustomWizard::SpinUp);
  spin.OnDownClick = TNotifyEvent(&wizard, &TCustomWizard::SpinDown);
  struct Case {
    const char *text;
    bool up;
    const char *result;
  } const floats[] = {{"37.5", true, "47"}, {"0", true, "2"}, {"0", false, "0.9"}, {"", true, ""}, {"x", false, ""}};
  for (const Case &c : floats) {
    edit.setText(c.text);
    (c.up ? spin.UpButton() : spin.DownButton())->click();
    EXPECT_EQ(edit.text(), c.result) << c.text << (c.up ? " up" : " down");
  }
  spin.OnUpClick = TNotifyEvent(&wizard, &TCustomWizard::IntegerSpinUp);
  spin.OnDownClick = TNotifyEvent(&wizard, &TCustomWizard::IntegerSpinDown);
  // The integer handlers also empty a text that is not an integer, such as "4.5".
  const Case integers[] = {{"7", true, "8"}, {"0", false, "-1"}, {"", true, ""}, {"4.5", false, ""}};
  for (const Case &c : integers) {
    edit.setText(c.text);
    (c.up ? spin.UpButton() : spin.DownButton())->click();
    EXPECT_EQ(edit.text(), c.result) << c.text << (c.up ? " up" : " down");
  }
  // Anything but a spin button beside an edit is left alone.
  QSpinBox other;
  spin.SetFocusControl(&other);
  spin.UpButton()->click();
  // A call whose sender is not a spin button also leaves the spin box at 0.
  wizard.SpinUp(&wizard);
  EXPECT_EQ(other.value(), 0);
}
