/*
 * Builds message and input dialogs whose margins, spacing and button sizes scale from the font's
 * average character size, with buttons widened to fit their widest caption. The constructor
 * creates the icon, the message and one button per requested kind and picks the button Escape acts
 * as. Rearrange then sets every geometry by hand and Centre places the form; AddControl and
 * SetMessage call Rearrange again. A click ends the dialog with that button's modal result, which
 * Execute compares with mrOk. An event filter on each button and added control passes key presses
 * to FormKeyDown first; TMessageForm uses this to copy itself to the clipboard on Ctrl+C.
 */
#include "tqDialogs.h"
#include "ExceptionGuard.h"
#include "WidgetDialogs.h"
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace {
// Rounded a*b/c with a 64-bit product, e.g. MulDiv(8, 7, 4) = (56 + 2) / 4 = 14.
int MulDiv(int a, int b, int c) { return int((qint64(a) * b + c / 2) / c); }

QRect ScreenRect(const QWidget *w) {
  QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
}

// Widest caption per button kind, measured once per font for the process.
int CaptionWidth(TMsgDlgBtn b, const QFont &font) {
  // Keyed by font.key() and indexed by the TMsgDlgBtn value, so b must be below 12. The '&' marks
  // are removed because they are not drawn.
  static QHash<QString, std::array<int, 12>> cache;
  auto it = cache.find(font.key());
  if (it == cache.end()) {
    std::array<int, 12> widths{};
    QFontMetrics fm(font);
    for (int k = 0; k < 12; ++k)
      widths[size_t(k)] = fm.horizontalAdvance(MsgDlgButtonCaption(TMsgDlgBtn(k)).remove(u'&'));
    it = cache.insert(font.key(), widths);
  }
  return (*it)[size_t(b)];
}
} // namespace

QSize GetAverageCharSize(const QFont &Font) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  QFontMetrics fm(Font);
  // Total advance of the 52 letters divided by 52, truncated, with the full font height.
  return QSize(fm.horizontalAdvance(letters) / 52, fm.height());
}

TCustomInputDialog::TCustomInputDialog(QWidget *AOwner, const QString &Msg, const TMsgDlgBtnArray &Buttons,
                                       TMsgDlgType DlgType, TMsgDlgBtn DefaultButton)
    : QDialog(AOwner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setLayoutDirection(QGuiApplication::layoutDirection());
  setWindowTitle(MsgDlgTypeCaption(DlgType));
  const QSize avg = GetAverageCharSize(font());
  // Horizontal sizes scale the average width by n/4 and vertical ones the height by n/8. With an
  // average width of 7, the margin is 14 and the button width is (350 + 2) / 4 = 88.
  FHorzMargin = MulDiv(8, avg.width(), 4);
  FVertMargin = MulDiv(8, avg.height(), 8);
  FHorzSpacing = MulDiv(10, avg.width(), 4);
  FVertSpacing = MulDiv(10, avg.height(), 8);
  FButtonWidth = MulDiv(50, avg.width(), 4);
  for (TMsgDlgBtn b : Buttons)
    FButtonWidth = std::max(FButtonWidth, CaptionWidth(b, font()) + 8);
  FButtonHeight = MulDiv(14, avg.height(), 8);
  FButtonSpacing = MulDiv(4, avg.width(), 4);

  // SP_CustomBase marks "no icon", so dialog types not listed below get no image.
  QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
  switch (DlgType) {
  case mtWarning:
    icon = QStyle::SP_MessageBoxWarning;
    break;
  case mtError:
    icon = QStyle::SP_MessageBoxCritical;
    break;
  case mtInformation:
    icon = QStyle::SP_MessageBoxInformation;
    break;
  case mtConfirmation:
    icon = QStyle::SP_MessageBoxQuestion;
    break;
  default:
    break;
  }
  if (icon != QStyle::SP_CustomBase) {
    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("Image"));
    FImage->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(32, 32));
  }
  FMessage = new QLabel(Msg, this);
  FMessage->setObjectName(QStringLiteral("Message"));
  FMessage->setWordWrap(true);
  FMessage->setTextFormat(Qt::PlainText);

  FButtonPanel = new QWidget(this);
  for (TMsgDlgBtn b : Buttons) {
    auto *button = new QPushButton(MsgDlgButtonCaption(b), FButtonPanel);
    // Focus alone does not make a button the default; only DefaultButton is one.
    button->setAutoDefault(false);
    // Key preview: this dialog's eventFilter sees the button's key presses first.
    button->installEventFilter(this);
    FButtons.push_back(button);
    FResults.push_back(MsgDlgButtonResult(b));
    if (b == DefaultButton) {
      FDefaultButton = button;
      button->setDefault(true);
    }
    if (b == mbHelp)
      connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { HelpButtonClick(); }); });
    else
      connect(button, &QPushButton::clicked, this, [this, button] { Guarded([&] { ButtonClick(button); }); });
  }
  // Buttons and FButtons share one order, so a kind's position in Buttons gives its push button.
  auto find = [&](TMsgDlgBtn b) -> QPushButton * {
    auto it = std::find(Buttons.begin(), Buttons.end(), b);
    return it == Buttons.end() ? nullptr : FButtons[size_t(it - Buttons.begin())];
  };
  // Escape acts as Cancel, else No, else OK. With none of these, reject just ends with mrCancel.
  FCancelButton = find(mbCancel);
  if (!FCancelButton) FCancelButton = find(mbNo);
  if (!FCancelButton) FCancelButton = find(mbOK);

  // Rearrange must come first because Centre uses the form's size.
  Rearrange();
  Centre();
}

void TCustomInputDialog::Centre() {
  const QRect screen = ScreenRect(this);
  const QSize outer = frameGeometry().size(); // with the window frame, once it is known
  FCentredAt = QPoint(screen.left() + screen.width() / 2 - outer.width() / 2,
                      screen.top() + screen.height() / 2 - outer.height() / 2);
  move(FCentredAt);
}

// Places icon, message, added controls and buttons, and sizes the form to them.
void TCustomInputDialog::Rearrange() {
  // The message wraps at half the screen width; heightForWidth guards against the label wrapping
  // taller than the measured rectangle.
  const int maxTextWidth = ScreenRect(this).width() / 2;
  const QRect text = FMessage->fontMetrics().boundingRect(QRect(0, 0, maxTextWidth, 0),
                                                          Qt::TextWordWrap | Qt::AlignLeft, FMessage->text());
  const int textW = text.width(), textH = std::max(text.height(), FMessage->heightForWidth(textW));
  const int iconTextW = textW + (FImage ? 32 + FHorzSpacing : 0);
  const int iconTextH = FImage ? std::max(textH, 32) : textH;
  const int count = int(FButtons.size());
  const int groupW = count ? count * FButtonWidth + (count - 1) * FButtonSpacing : 0;
  const QSize controls = FControlPanel ? FControlLayout->sizeHint() : QSize();
  // The widest of icon with text, button row and controls, plus both margins, and never under 200.
  // Three 88-pixel buttons with spacing 7 give 278, so clientW is 306 when the text is narrower.
  const int clientW = std::max(std::max({iconTextW, groupW, controls.width()}) + 2 * FHorzMargin, 200);

  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // In right-to-left layout, x is mirrored within the given width.
  auto place = [&](QWidget *w, int x, int y, int cw, int ch, int within) {
    w->setGeometry(rtl ? within - x - cw : x, y, cw, ch);
  };
  int y = FVertMargin;
  if (FImage) place(FImage, FHorzMargin, y, 32, 32, clientW);
  place(FMessage, FHorzMargin + (FImage ? 32 + FHorzSpacing : 0), y, textW, textH, clientW);
  y += iconTextH;
  if (FControlPanel) {
    y += FVertSpacing;
    place(FControlPanel, FHorzMargin, y, clientW - 2 * FHorzMargin, controls.height(), clientW);
    FControlLayout->setGeometry(FControlPanel->rect());
    y += controls.height();
  }
  y += FVertSpacing;
  place(FButtonPanel, 0, y, clientW, FButtonHeight, clientW);
  // Centred under a plain message; right-aligned under input controls.
  int x = FControlPanel ? clientW - FButtonSpacing - groupW : (clientW - groupW) / 2;
  for (QPushButton *b : FButtons) {
    place(b, x, 0, FButtonWidth, FButtonHeight, clientW);
    x += FButtonWidth + FButtonSpacing;
  }
  // The height ends below the button row with one vertical margin.
  setFixedSize(clientW, y + FButtonHeight + FVertMargin);
}

QWidget *TCustomInputDialog::AddControl(QWidget *Control, int Width, int Height, TAlign Align,
                                        const QMargins &Margins) {
  // A null control is returned unchanged. The panel and its align layout are created on the first
  // call.
  if (!Control) return Control;
  if (!FControlPanel) {
    FControlPanel = new QWidget(this);
    FControlLayout = new TAlignLayout(FControlPanel);
    FControlPanel->show();
  }
  // Only positive sizes fix a dimension; zero or negative keep the control's own size.
  if (Width > 0) Control->setFixedWidth(Width);
  if (Height > 0) Control->setFixedHeight(Height);
  Control->installEventFilter(this);
  FControlLayout->AddWidget(Control, Align, Margins);
  Control->show();
  Rearrange();
  return Control;
}

QString TCustomInputDialog::Message() const { return FMessage ? FMessage->text() : QString(); }

void TCustomInputDialog::SetMessage(const QString &Value) {
  if (!FMessage) return;
  FMessage->setText(Value);
  Rearrange(); // the form grows with its text, as an auto-sized form does
}

bool TCustomInputDialog::Execute() {
  // Reset before each run; closing by any other path than OK leaves Execute false.
  FModalResult = mrNone;
  setModal(true);
  exec();
  return FModalResult == mrOk;
}

// The base form handles no keys. A handler that sets Key to 0 swallows the key press.
void TCustomInputDialog::FormKeyDown(QObject *, int &, Qt::KeyboardModifiers) {}

// No help viewer exists on this platform; the button stays as a no-op rather than closing.
void TCustomInputDialog::HelpButtonClick() {}

// A sender that is not one of this dialog's buttons is ignored.
void TCustomInputDialog::ButtonClick(QPushButton *Sender) {
  auto it = std::find(FButtons.begin(), FButtons.end(), Sender);
  if (it == FButtons.end()) return;
  FModalResult = FResults[size_t(it - FButtons.begin())];
  done(FModalResult); // a modal run returns, a modeless form hides
}

// Escape and the close box act as the chosen cancel button, so the result is that button's own
// result.
void TCustomInputDialog::reject() {
  if (FCancelButton) {
    ButtonClick(FCancelButton);
    return;
  }
  FModalResult = mrCancel;
  QDialog::reject();
}

// Key preview: the form sees a key before the control that has the focus.
bool TCustomInputDialog::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    int key = ke->key();
    Guarded([&] { FormKeyDown(watched, key, ke->modifiers()); });
    // A key cleared by FormKeyDown is consumed before the control sees it.
    if (key == 0) return true;
    // Remembering the event stops keyPressEvent from calling FormKeyDown a second time when the
    // unhandled key reaches the form.
    FPreviewed = event; // not again when it reaches the form itself
  } else if (event->type() == QEvent::KeyRelease) {
    FPreviewed = nullptr;
  }
  return QDialog::eventFilter(watched, event);
}

void TCustomInputDialog::keyPressEvent(QKeyEvent *event) {
  if (event != FPreviewed) {
    int key = event->key();
    Guarded([&] { FormKeyDown(this, key, event->modifiers()); });
    if (key == 0) return;
  }
  FPreviewed = nullptr;
  QDialog::keyPressEvent(event);
}

void TCustomInputDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  Rearrange();
  // The form is re-centred only if it still sits where Centre put it, so a position set by the
  // caller is kept.
  if (pos() == FCentredAt) Centre(); // sizes settle once the style has polished the form
  if (FDefaultButton) FDefaultButton->setFocus();
}

void TMessageForm::FormKeyDown(QObject *, int &Key, Qt::KeyboardModifiers Shift) {
  // Only Ctrl+C with no other modifier copies the text.
  if (Shift == Qt::ControlModifier && Key == Qt::Key_C) {
    QApplication::beep();
    CopyTextToClipboard(GetClipboardText());
  }
}

QString TMessageForm::GetClipboardText() const {
  // Blocks separated by 27 dashes: title, message and the button captions without '&', each ending
  // in CRLF.
  const QString divider = QString(27, u'-') + QStringLiteral("\r\n");
  QString buttons;
  for (QPushButton *b : Buttons())
    buttons += b->text().remove(u'&') + QStringLiteral("   ");
  return divider + windowTitle() + QStringLiteral("\r\n") + divider + Message() + QStringLiteral("\r\n") + divider +
         buttons + QStringLiteral("\r\n") + divider;
}

void TMessageForm::CopyTextToClipboard(const QString &Text) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw Exception(QStringLiteral("Cannot open clipboard"));
  clipboard->setText(Text);
}

std::unique_ptr<TMessageForm> ShowMessageForm(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                              int HelpCtx, int X, int Y) {
  TMsgDlgBtnArray buttons;
  // Each button kind whose bit is set is added, in enum order from mbYes to mbClose; OK is the
  // default button.
  for (int b = mbYes; b <= mbClose; ++b)
    if (Buttons & Btn(TMsgDlgBtn(b))) buttons.push_back(TMsgDlgBtn(b));
  auto form = std::make_unique<TMessageForm>(nullptr, Msg, buttons, DlgType, mbOK);
  form->SetHelpContext(HelpCtx);
  // A negative coordinate keeps the centred position on that axis.
  if (X >= 0 || Y >= 0) form->move(X >= 0 ? X : form->x(), Y >= 0 ? Y : form->y());
  form->setModal(false);
  // Modeless; the caller owns the form through the returned pointer and keeps it shown while it
  // lives.
  form->show();
  QCoreApplication::processEvents(); // drawn once before the caller goes on working
  return form;
}
