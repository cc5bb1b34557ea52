/*
 * Tests the message dialogs: the modeless box from ShowMessageForm, which button Escape picks,
 * button sizes derived from the font, Execute with an added control, and copying the whole dialog
 * as text. Captions lists every push button's text, and Button finds one by exact text. Both
 * search all descendants, so captions carrying '&' must be looked up with it.
 */
#include "tqDialogs.h"
#include "TestSupport.h"
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {
QStringList Captions(QWidget *form) {
  QStringList out;
  for (auto *b : form->findChildren<QPushButton *>())
    out << b->text();
  return out;
}
QPushButton *Button(QWidget *form, const QString &text) {
  for (auto *b : form->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}
} // namespace

// -1 for both positions centres the box on its screen's available area, within one pixel for
// rounding. Clicking Cancel hides it and stores mrCancel.
TEST(tqDialogs, WaitBoxIsCentredAndACancelHidesItWithItsResult) {
  auto form = ShowMessageForm("Interrupting Instrument", mtInformation, Btn(mbCancel), 0, -1, -1);
  ASSERT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  EXPECT_EQ(Captions(form.get()), QStringList({"Cancel"}));
  const QRect screen = form->screen()->availableGeometry();
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - screen.center().y()), 1);
  EXPECT_EQ(form->windowTitle(), "Information");
  QTest::mouseClick(Button(form.get(), "Cancel"), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->ModalResult(), mrCancel);

  // Placed where asked, without buttons; its text can change while it shows.
  auto box = ShowMessageForm("Reading file list", mtCustom, 0, 0, 30, 40);
  EXPECT_EQ(box->pos(), QPoint(30, 40));
  EXPECT_TRUE(Captions(box.get()).isEmpty());
  auto *label = box->findChild<QLabel *>("Message");
  const int before = label->width();
  box->SetMessage("Reading file list: 120 of 400 files received from the instrument");
  EXPECT_EQ(box->Message(), label->text());
  EXPECT_GT(label->width(), before);
  EXPECT_LE(label->geometry().right(), box->width()); // the form grew with it
}

// Escape closes the form with the fallback button's result, e.g. Yes/No gives mrNo.
TEST(tqDialogs, CancelButtonIsCancelElseNoElseOk) {
  struct {
    TMsgDlgButtons Buttons;
    int Result;
  } cases[] = {{mbYesNoCancel, mrCancel}, {mbYesNo, mrNo}, {Btn(mbOK), mrOk}};
  for (auto &c : cases) {
    auto form = ShowMessageForm("Delete?", mtConfirmation, c.Buttons);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->ModalResult(), c.Result);
  }
}

// Sizes come from the font's average character, whose width is the alphabet's advance divided by
// 52. With a 7x15 average, the width is max((350+2)/4, 'Yes to All'+8), i.e. at least 88. The
// height is (210+4)/8 = 26, spacing 7 and margin (56+2)/4 = 14, where +2 and +4 round to nearest.
// Three buttons, two gaps and two margins set the form width, never below 200.
TEST(tqDialogs, LayoutFollowsTheFontMetrics) {
  TMessageForm form(nullptr, "Short", {mbYes, mbNo, mbYesToAll}, mtConfirmation, mbYes);
  const QSize avg = GetAverageCharSize(form.font());
  QFontMetrics fm(form.font());
  EXPECT_EQ(avg.width(), fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
  const int buttonW = std::max((50 * avg.width() + 2) / 4, fm.horizontalAdvance("Yes to All") + 8);
  const int buttonH = (14 * avg.height() + 4) / 8;
  const int spacing = avg.width();
  const int margin = (8 * avg.width() + 2) / 4;
  auto *yes = Button(&form, "&Yes");
  auto *all = Button(&form, "Yes to &All");
  EXPECT_EQ(yes->size(), QSize(buttonW, buttonH));
  EXPECT_EQ(all->x() - yes->x(), 2 * (buttonW + spacing));
  EXPECT_EQ(form.width(), std::max(3 * buttonW + 2 * spacing + 2 * margin, 200));
  // Buttons centred under the text; the icon at the margins.
  const QPoint yesAt = yes->mapTo(&form, QPoint(0, 0));
  EXPECT_LE(std::abs(yesAt.x() - (form.width() - (3 * buttonW + 2 * spacing)) / 2), 1);
  EXPECT_EQ(form.findChild<QLabel *>("Image")->pos(), QPoint(margin, (8 * avg.height() + 4) / 8));
  EXPECT_GE(form.width(), 200);
}

// Execute runs modally, so each click is queued with a zero-delay timer that fires inside its
// loop. The added 150-wide edit must sit below the message and above the buttons. A custom dialog
// takes the application's display name as its title.
TEST(tqDialogs, ExecuteIsTrueOnlyForOkAndAddedControlsSitUnderTheMessage) {
  TMessageForm form(nullptr, "Instrument password", {mbOK, mbCancel}, mtCustom, mbOK);
  auto *edit = new QLineEdit;
  form.AddControl(edit, 150, 0, alTop, QMargins(0, 4, 0, 4));
  QTimer::singleShot(0, [&] {
    edit->setText("x");
    QTest::mouseClick(Button(&form, "OK"), Qt::LeftButton);
  });
  EXPECT_TRUE(form.Execute());
  EXPECT_EQ(form.ModalResult(), mrOk);
  auto *message = form.findChild<QLabel *>("Message");
  const QRect editAt(edit->mapTo(&form, QPoint(0, 0)), edit->size());
  EXPECT_GT(editAt.top(), message->geometry().bottom());
  EXPECT_EQ(editAt.width(), 150);
  EXPECT_LT(editAt.bottom(), Button(&form, "OK")->mapTo(&form, QPoint(0, 0)).y());
  EXPECT_EQ(form.windowTitle(), QGuiApplication::applicationDisplayName());

  QTimer::singleShot(0, [&] { QTest::mouseClick(Button(&form, "Cancel"), Qt::LeftButton); });
  EXPECT_FALSE(form.Execute());
  EXPECT_EQ(form.ModalResult(), mrCancel);
}

// The copied text is the title, the message and the button captions, each framed by 27 dashes,
// with CRLF line ends. '&' is dropped and every caption is followed by three blanks. Ctrl+C sent
// to a button still copies, while Ctrl+Shift+C copies nothing.
TEST(tqDialogs, CtrlCCopiesTheWholeDialog) {
  TMessageForm form(nullptr, "Delete?", {mbYes, mbNo}, mtConfirmation, mbYes);
  form.show();
  const QString d = QString(27, '-') + "\r\n";
  const QString expected = d + "Confirm\r\n" + d + "Delete?\r\n" + d + "Yes   No   \r\n" + d;
  EXPECT_EQ(form.GetClipboardText(), expected);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(Button(&form, "&Yes"), Qt::Key_C, Qt::ControlModifier); // seen before the button
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}
