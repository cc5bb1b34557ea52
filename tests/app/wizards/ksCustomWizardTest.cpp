/*
 * Tests the custom wizard's Finish on a page that refuses to validate, and the config frame's
 * command writing and label handling, against a simulated profiler. TFrameLink builds the clock,
 * dialog, catalog and simulator scopes, then defines its instrument on the simulator's port.
 */
#include "ksCustomWizard.h"
#include "SimPort.h"
#include "WizardTestSupport.h"

using namespace Qt::StringLiterals;

namespace {
struct TFrameLink {
  TClockScope Clock;
  TDialogScope Dialogs;
  TShippedCatalog Shipped;
  TSimScope Sim{TSimScope::Profiler()};
  TksInstrument I;
  TFrameLink() { TShippedCatalog::Define(I, Sim->Profile().Instrument, Sim.PortName()); }
};

// A wizard whose page never passes.
struct TRefusingWizard : TCustomKestraneWizard {
  int Saved = 0;
  // Gives Pages one sheet, so ValidatePage has a page to refuse.
  TRefusingWizard() { new TTabSheet(Pages); }
  void FormSave(TObject *) override { ++Saved; }
  bool ValidatePage(TObject *, TTabSheet *, bool) override { return false; }
};
} // namespace

TEST(KestraneWizard, FinishSavesTheSettingsAlsoWhenThePageRefuses) {
  TRefusingWizard w;
  w.CreateForm();
  // Finish still calls FormSave once, but the wizard's result is not Accepted.
  w.FinishExecute(&w);
  EXPECT_EQ(w.Saved, 1);
  EXPECT_NE(w.result(), int(QDialog::Accepted));
  EXPECT_EQ(w.Header_Image->pixmap().height(), 115);
}

TEST(ConfigFrame, WriteCountsTheCommandsTheInstrumentAnswered) {
  TFrameLink l;
  TCustomConfigFrame frame;
  EXPECT_EQ(frame.Write(nullptr), 0);
  EXPECT_EQ(frame.Write(&l.I), 0); // nothing to send; connected on the way
  EXPECT_TRUE(l.I.Connected());
  ASSERT_TRUE(l.I.SendInterrupt(false, 5, 1));
  frame.Commands()->Add(u"#030;300"_s);
  frame.Commands()->Add(u"#031;Pier 4"_s);
  frame.Commands()->Add(u"#030;500"_s);
  // All three queued commands were answered, so the count is 3.
  EXPECT_EQ(frame.Write(&l.I), 3);
  QStringList lines;
  for (const TSimLogEntry &e : l.Sim->Log())
    if (e.Code == u"#030"_s || e.Code == u"#031"_s) lines << e.Line;
  EXPECT_EQ(lines, (QStringList{u"#030;300"_s, u"#031;Pier 4"_s, u"#030;500"_s}));
  // The later #030;500 replaces the earlier 300.
  EXPECT_EQ(l.Sim->Value(u"SampleInterval"_s), u"500"_s);
  // a silent instrument answers none: nothing counts as sent
  l.Sim->SetSilent(true);
  // The shortest time-out keeps the wait on the silent instrument brief.
  frame.CommandTimeOut = 1;
  EXPECT_EQ(frame.Write(&l.I), 0);
  // and neither does a port that cannot be opened
  l.Sim->SetSilent(false);
  l.I.SetPortName(u"COM99"_s);
  EXPECT_EQ(frame.Write(&l.I), 0);
}

TEST(ConfigFrame, BuiltFrameIsReadOnlyButEnabledAndItsLabelFollows) {
  QWidget page;
  auto *frame = new TCustomConfigFrame(&page);
  frame->Loaded();
  EXPECT_TRUE(frame->ReadOnly());
  EXPECT_TRUE(frame->isEnabled());
  frame->SetLabelCaption(u"Clock:"_s);
  frame->SetLabelSpacing(6);
  EXPECT_EQ(frame->LabelOptions()->parentWidget(), &page);
  EXPECT_EQ(frame->LabelSpacing(), 6);
  frame->setEnabled(false);
  EXPECT_FALSE(frame->LabelOptions()->isEnabled());
  // Once the label widget is deleted, the frame reports the defaults again: spacing 3, position
  // left and an empty caption.
  delete frame->LabelOptions();
  EXPECT_EQ(frame->LabelSpacing(), 3);
  EXPECT_EQ(frame->LabelPosition(), lpLeft);
  EXPECT_EQ(frame->LabelCaption(), QString());
}
