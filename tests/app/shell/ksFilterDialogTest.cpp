/*
 * Tests the filter-adding dialog. The first test runs a table of column, Min and Max inputs
 * through OK and compares the message each case shows with the one expected, where no message
 * means OK closed the dialog. The second test checks four things: choosing a column that has a
 * filter fills in its bounds, the dialog's filter replaces that filter, the chosen column survives
 * a new Prepare, and the Min box refuses some keys.
 */
#include "ksFilterDialog.h"
#include "TestSupport.h"
#include "tqControls.h"
#include <QComboBox>
#include <QTest>

using namespace Qt::StringLiterals;

TEST(FilterDialog, Validation) {
  TDialogScope dialogs;
  TdlgFilterAdd dlg;
  TksFilters filters;
  const struct {
    const char *Column, *Min, *Max, *Message; // empty message: closes with OK
  } cases[] = {
      {"Depth", "5", "", ""},
      {"Depth", "", "20", ""},
      {"Depth", "7", "7", ""},
      {"Depth", "20", "5", "Maximum value should be greater than the minimum value"},
      {"Depth", "", "", "At least one Min/Max value needs to be set"},
      {"Depth", "abc", "", "Min value \"abc\" is not a number"},
      {"Depth", "2", "35-", "Max value \"35-\" is not a number"},
      {"", "1", "2", "Select a valid column to filter on"},
  };
  for (const auto &c : cases) {
    // A case with an empty column offers only Depth and clears the choice with index -1, so OK has
    // no column to filter on.
    dlg.Prepare(c.Column[0] ? QStringList{u"Depth"_s, u"Temperature"_s} : QStringList{u"Depth"_s}, &filters);
    dlg.Column->setCurrentIndex(c.Column[0] ? 0 : -1);
    dlg.Min->setText(QString::fromUtf8(c.Min));
    dlg.Max->setText(QString::fromUtf8(c.Max));
    // Clearing per case keeps the joined text to this OK's messages alone.
    dialogs->Shown.clear();
    const bool closed = dlg.OK_Execute(&dlg);
    EXPECT_EQ(closed, !c.Message[0]) << c.Min << "|" << c.Max;
    EXPECT_EQ(dialogs->Shown.join(u'|'), QString::fromUtf8(c.Message)) << c.Min << "|" << c.Max;
  }
}

// Choosing a column that has a filter shows its bounds; adding the result replaces it.
TEST(FilterDialog, ExistingFilterAndKeys) {
  TdlgFilterAdd dlg;
  TksFilters filters;
  TksFilter f;
  f.Column = u"Temperature"_s;
  f.Range.Min = 2.5;
  filters.Add(f);
  dlg.Prepare({u"Depth"_s, u"Temperature"_s}, &filters);
  // Min and Max are set before the column is chosen, so the checks show that choosing Temperature
  // replaced both: Min takes the stored 2.5, and Max, unset in that filter, is emptied.
  dlg.Min->clear();
  dlg.Max->setText(u"9"_s);
  dlg.Column->setCurrentIndex(1);
  EXPECT_EQ(dlg.Min->text(), "2.5");
  EXPECT_EQ(dlg.Max->text(), "");
  dlg.Max->setText(u"12"_s);
  filters.Add(dlg.Filter());
  // The count stays 1 because the new filter is again for Temperature.
  ASSERT_EQ(filters.Count(), 1);
  EXPECT_DOUBLE_EQ(filters.Items(0).Range.Max, 12);

  // the last column stays chosen when it is still offered
  dlg.Prepare({u"Salinity"_s, u"Temperature"_s}, &filters);
  EXPECT_EQ(dlg.Column->currentText(), "Temperature");

  dlg.Min->clear();
  dlg.Min->setFocus();
  // The e and x keys are dropped, so these keys leave -12.5.
  QTest::keyClicks(dlg.Min, u"-1e2x.5"_s);
  EXPECT_EQ(dlg.Min->text(), "-12.5");
}
