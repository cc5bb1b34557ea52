/*
 * Implements the wizard dialog base: a page control fills the form above a fixed strip of Back,
 * Next, Finish and Cancel buttons. It also holds number-edit key filters, spin-button texts and
 * most-recently-used lists kept in settings sections. The constructor wires each step button
 * through RunStep, so only one step runs at a time and a press during a step goes to
 * StepPressedWhileBusy. UpdatePages derives the first and last enabled page indexes that
 * BackExecute and NextExecute walk between, and that decide which buttons are enabled, visible and
 * default. Steps switch pages through ActivatePage, which mutes the page control's change event,
 * and call PagesChange themselves from a TFinally, so it also runs when the step throws.
 */
#include "tqWizards.h"

// ==== Wizard base ====
#include "ExceptionGuard.h"
#include "FontMap.h"
#include "SysUtils.h"
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTabBar>
#include <cmath>
#include <exception>

namespace {
// Gap between the strip's right and bottom edges and the buttons, and between neighbouring
// buttons, as ButtonsResize uses it.
constexpr int ButtonsBorder = 5;

// A header that stacks its labels inside a border of 10 and keeps the height its word-wrapped
// hint needs at its width.
class THeaderPanel : public QWidget {
public:
  using QWidget::QWidget;
  static constexpr int Border = 10, Gap = 3;

  // Top and bottom borders plus every label's height, with Gap only between labels; e.g. a
  // 13-pixel name and a 30-pixel hint give 20 + 13 + 3 + 30 = 66.
  int NeededHeight(int w) const {
    int h = 2 * Border;
    for (QLabel *l : Labels())
      h += LabelHeight(l, w) + (l == Labels().front() ? 0 : Gap);
    return h;
  }

protected:
  // Stacks the direct child labels top down, each as wide as the panel less both borders, then
  // fixes the panel's height. setFixedHeight only runs when the needed height differs, so the
  // resize it causes ends at the next pass.
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    int y = Border;
    for (QLabel *l : Labels()) {
      const int h = LabelHeight(l, width());
      l->setGeometry(Border, y, std::max(width() - 2 * Border, 0), h);
      y += h + Gap;
    }
    if (const int h = NeededHeight(width()); h != height()) setFixedHeight(h);
  }

private:
  QList<QLabel *> Labels() const { return findChildren<QLabel *>(Qt::FindDirectChildrenOnly); }
  // Word-wrapped labels are measured at the inner width, never below 50 pixels; other labels keep
  // their size hint's height.
  static int LabelHeight(QLabel *l, int w) {
    return l->wordWrap() ? l->heightForWidth(std::max(w - 2 * Border, 50)) : l->sizeHint().height();
  }
};

// Runs a step at the end of a scope, also when the scope is left by an exception.
struct TFinally {
  std::function<void()> Run;
  // noexcept(false) lets an error from Run leave a scope that ends normally; while another
  // exception unwinds, a second one escaping a destructor would end the program through
  // std::terminate, so it is swallowed.
  ~TFinally() noexcept(false) {
    if (std::uncaught_exceptions() == 0) {
      Run();
      return;
    }
    try {
      Run();
    } catch (...) { // the first error is the one to report
    }
  }
};
} // namespace

TCustomWizard::TCustomWizard(QWidget *AOwner) : QDialog(AOwner) {
  setWindowTitle(QStringLiteral("CustomWizard"));
  setFont(MapFont(QStringLiteral("MS Sans Serif"), 8));
  setMinimumWidth(400);
  resize(465, 317);
  // Buttons is docked first at the bottom with a fixed height of 37, and Pages takes the client
  // area left above it.
  auto *layout = new TAlignLayout(this);
  Buttons = new QWidget(this);
  Buttons->setObjectName(QStringLiteral("Buttons"));
  Buttons->setFixedHeight(37);
  layout->AddWidget(Buttons, alBottom);
  Pages = new TPageControl(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  layout->AddWidget(Pages, alClient);
  auto button = [this](const char *name, const QString &caption, const QString &hint) {
    auto *b = new QPushButton(caption, Buttons);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setFixedSize(75, 25);
    // Focus never makes a button the default; only UpdatePages sets Next or Finish as the Enter
    // button.
    b->setAutoDefault(false);
    return b;
  };
  // a step's button pressed while another step waits would run inside that wait
  auto step = [this](QPushButton *b, TStepButton kind, void (TCustomWizard::*handler)(TObject *)) {
    // StepRunning is checked at click time; a free wizard runs the handler through RunStep, which
    // counts it as the running step.
    connect(b, &QPushButton::clicked, this, [this, kind, handler] {
      if (StepRunning())
        Guarded([&] { StepPressedWhileBusy(kind); });
      else
        RunStep([&] { (this->*handler)(this); });
    });
  };
  Back = button("Back", QStringLiteral("Back"), QStringLiteral("Go back to the previous page"));
  step(Back, TStepButton::Back, &TCustomWizard::BackExecute);
  Next = button("Next", QStringLiteral("Next"), QStringLiteral("Go forward to the next page"));
  step(Next, TStepButton::Next, &TCustomWizard::NextExecute);
  Finish = button("Finish", QStringLiteral("Finish"), QStringLiteral("Finish this dialog and apply settings"));
  step(Finish, TStepButton::Finish, &TCustomWizard::FinishExecute);
  // Cancel ends the step under way, so it is never a step itself
  Cancel = button("Cancel", QStringLiteral("Cancel"), QStringLiteral("Cancel this dialog"));
  connect(Cancel, &QPushButton::clicked, this, [this] { Guarded([&] { CancelExecute(this); }); });
  // Tab moves Back, Finish, Cancel, Next, while ButtonsResize places them left to right as Back,
  // Next, Finish, Cancel.
  setTabOrder(Back, Finish);
  setTabOrder(Finish, Cancel);
  setTabOrder(Cancel, Next);
  // The filter lets eventFilter lay the buttons out again whenever the strip is resized.
  Buttons->installEventFilter(this);
  // A tab click is refused when ValidatePage, without prompting, rejects the page being left.
  Pages->SetOnChanging(TTabChangingEvent(this, &TCustomWizard::PagesChanging));
  // Page changes made through ActivatePage are muted here, since the steps call PagesChange
  // themselves; other changes reach PagesChange at once.
  Pages->SetOnChange(TNotifyEvent::Bind(this, [this](TObject *Sender) {
    if (!FActivating) PagesChange(Sender);
  }));
}

void TCustomWizard::CreateForm() {
  // FCreated makes FormCreate run once however often CreateForm and Execute are called.
  if (FCreated) return;
  FCreated = true;
  FormCreate(this);
}

void TCustomWizard::SetOptions(TWizardOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  // The page control is no sheet, so UpdateTabs rechecks every tab; woWizard hides them all.
  UpdateTabs(Pages);
}

void TCustomWizard::ActivatePage(int Index) {
  // The previous flag is restored rather than cleared, so a nested ActivatePage leaves FActivating
  // set for its caller; TFinally restores it also when SetActivePageIndex throws.
  const bool was = std::exchange(FActivating, true);
  TFinally reset{[&] { FActivating = was; }};
  Pages->SetActivePageIndex(Index);
}

void TCustomWizard::FormCreate(TObject *) {
  // A dialog built with a size grip is treated as woSizeable, which PagesChange uses to fit the
  // window to page limits.
  if (isSizeGripEnabled()) FOptions |= woSizeable;
  if (qApp) setWindowIcon(QApplication::windowIcon());
  for (int i = 0; i < Pages->PageCount(); ++i) {
    TTabSheet *page = Pages->Pages(i);
    bool holdsControl = false;
    // A page counts as holding a control when any direct child is a widget; a page with none is
    // disabled, so the steps skip it.
    for (QObject *o : page->children())
      if (qobject_cast<QWidget *>(o)) holdsControl = true;
    page->SetEnabled(page->Enabled() && holdsControl);
    if (Pages->PageCount() == 1) page->SetTabVisible(false);
  }
  // Page 0 is activated even when disabled; FormShow then moves on through NextExecute.
  if (Pages->PageCount() > 0) ActivatePage(0);
}

void TCustomWizard::FormShow(TObject *Sender) {
  Buttons->show();
  // Finish stays off until UpdatePages, run again by PagesChange at the end of the block, decides.
  Finish->setEnabled(false);
  {
    TFinally change{[&] { PagesChange(nullptr); }};
    UpdatePages(Sender);
    // A missing or disabled active page is left through NextExecute, which moves to the nearest
    // enabled page once the active one passes ValidatePage.
    if (!Pages->ActivePage() || !Pages->ActivePage()->Enabled()) NextExecute(nullptr);
  }
  raise();
  activateWindow();
}

void TCustomWizard::FormActivate(TObject *) {}

void TCustomWizard::FormHide(TObject *) {
  // A wizard hidden while minimized, maximized or full screen is set back to a normal window for
  // its next showing.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
    setWindowState(Qt::WindowNoState);
}

void TCustomWizard::ArrangeHorizontal(TObject *Sender) {
  if (auto *w = dynamic_cast<QWidget *>(Sender)) ArrangeControls(w, true, 4, 3);
}

void TCustomWizard::ArrangeVertical(TObject *Sender) {
  if (auto *w = dynamic_cast<QWidget *>(Sender)) ArrangeControls(w, false, 0, 3);
}

void TCustomWizard::UpdateTabs(TObject *Sender) {
  // A sheet updates its own tab; any other Sender updates every sheet by recursion.
  if (auto *sheet = dynamic_cast<TTabSheet *>(Sender)) {
    try {
      // A tab shows only for an enabled page, outside step-by-step mode, and when there are at
      // least two pages.
      const bool visible = sheet->Enabled() && !(FOptions & woWizard) && Pages->PageCount() > 1;
      if (sheet->TabVisible() != visible) sheet->SetTabVisible(visible);
    } catch (const Exception &) {
    }
  } else {
    for (int i = 0; i < Pages->PageCount(); ++i)
      UpdateTabs(Pages->Pages(i));
  }
  // A bar without tabs would only leave an empty strip above the pages.
  bool anyTab = false;
  for (int i = 0; i < Pages->PageCount(); ++i)
    anyTab = anyTab || Pages->Pages(i)->TabVisible();
  Pages->TabBar()->setVisible(anyTab);
}

void TCustomWizard::UpdatePages(TObject *) {
  const int active = Pages->ActivePageIndex();
  // Starting First at the last index and Last at -1 means that with no enabled page, Back and Next
  // both end disabled and the count stays 0.
  FFirstActivePageIndex = Pages->PageCount() - 1;
  FLastActivePageIndex = -1;
  FActivePageCount = 0;
  for (int i = 0; i < Pages->PageCount(); ++i) {
    if (!Pages->Pages(i)->Enabled()) continue;
    // Example: four pages with only 1 and 3 enabled give First 1, Last 3 and count 2; on page 1
    // Back is off and Next on.
    if (FActivePageCount == 0 || i < FFirstActivePageIndex) FFirstActivePageIndex = i;
    if (FActivePageCount == 0 || i > FLastActivePageIndex) FLastActivePageIndex = i;
    ++FActivePageCount;
  }
  Back->setEnabled(FFirstActivePageIndex < active);
  Next->setEnabled(active < FLastActivePageIndex);
  if (FOptions & woWizard)
    Finish->setEnabled(active >= FLastActivePageIndex || FLastActivePageIndex <= FFirstActivePageIndex);
  else
    Finish->setEnabled(true);
  // Back and Next only show step by step with more than one page; otherwise Finish acts as OK.
  const bool steps = (FOptions & woWizard) && Pages->PageCount() > 1;
  Back->setVisible(steps);
  Next->setVisible(steps);
  Finish->setText(steps ? QStringLiteral("&Finish") : QStringLiteral("&OK"));
  // Enter goes on while there is a next page, else finishes.
  const bool nextDefault = steps && Next->isEnabled();
  Next->setDefault(nextDefault);
  Finish->setDefault(!nextDefault);
}

// Starts over at the first enabled page, as a persistent Finish does; UpdatePages runs first so
// that index is current.
void TCustomWizard::FirstExecute(TObject *Sender) {
  TFinally change{[&] { PagesChange(Sender); }};
  UpdatePages(this);
  ActivatePage(FFirstActivePageIndex);
}

void TCustomWizard::BackExecute(TObject *Sender) {
  if (Pages->PageCount() == 0) return;
  TFinally change{[&] { PagesChange(Sender); }};
  int i = Pages->ActivePageIndex();
  // Steps back over disabled pages but not below First; e.g. with pages 1 and 3 enabled and 2
  // disabled, active 3 goes to 2, then to 1.
  if (i - 1 >= FFirstActivePageIndex) {
    do
      --i;
    while (i > FFirstActivePageIndex && !Pages->Pages(i)->Enabled());
  }
  // Then forward over disabled pages up to Last, for a disabled page reached at or below First.
  while (i < FLastActivePageIndex && !Pages->Pages(i)->Enabled())
    ++i;
  ActivatePage(i);
}

void TCustomWizard::NextExecute(TObject *Sender) {
  if (Pages->PageCount() == 0) return;
  // A page that fails ValidatePage, with the user prompted, keeps the wizard where it is; only the
  // buttons are refreshed and PagesChange does not run.
  if (TTabSheet *page = Pages->ActivePage(); page && !ValidatePage(Sender, page, true)) {
    UpdatePages(Sender);
    return;
  }
  TFinally change{[&] { PagesChange(Sender); }};
  int i = Pages->ActivePageIndex();
  // Forward over disabled pages, not past the last page; e.g. with pages 0 and 3 enabled, page 0
  // reaches 3 through 1 and 2. After that, back down to an enabled page, not below First.
  if (i < FLastActivePageIndex) {
    do
      ++i;
    while (i < Pages->PageCount() - 1 && !Pages->Pages(i)->Enabled());
  }
  while (i > FFirstActivePageIndex && !Pages->Pages(i)->Enabled())
    --i;
  ActivatePage(i);
}

void TCustomWizard::FinishExecute(TObject *Sender) {
  // Step by step only the shown page is checked; as a dialog, nullptr asks ValidatePage about the
  // whole dialog.
  TTabSheet *page = (FOptions & woWizard) ? Pages->ActivePage() : nullptr;
  if (!ValidatePage(Sender, page, true) || !Apply()) {
    // mrNone keeps the modal loop running, so a failed check or Apply leaves the wizard open.
    setResult(mrNone);
    return;
  }
  // A persistent wizard starts over at its first enabled page instead of closing.
  if (FOptions & woPersistent)
    FirstExecute(nullptr);
  else
    done(mrOk);
}

void TCustomWizard::CancelExecute(TObject *) { done(mrCancel); }

void TCustomWizard::PagesChanging(TObject *Sender, bool &AllowChange) {
  // Without prompting, so a refused tab switch shows no message and simply does not happen.
  AllowChange = ValidatePage(Sender, Pages->ActivePage(), false);
}

void TCustomWizard::PagesChange(TObject *Sender) {
  // With woSizeable, a page whose maximum width or height is set limits the window: it shrinks by
  // how much the page area exceeds the limit and loses its size grip. E.g. a 440-wide area and a
  // maximum of 400 take 40 off the dialog, 465 to 425. A page without limits gets the grip back.
  if ((FOptions & woSizeable) && Pages->ActivePage()) {
    try {
      const TTabSheet *page = Pages->ActivePage();
      const int maxW = page->maximumWidth() < QWIDGETSIZE_MAX ? page->maximumWidth() : 0;
      const int maxH = page->maximumHeight() < QWIDGETSIZE_MAX ? page->maximumHeight() : 0;
      if (maxW > 0 || maxH > 0) {
        if (windowState() != Qt::WindowNoState) setWindowState(Qt::WindowNoState);
        const QSize area = page->parentWidget() ? page->parentWidget()->contentsRect().size() : page->size();
        const int dw = maxW > 0 && maxW < area.width() ? area.width() - maxW : 0;
        const int dh = maxH > 0 && maxH < area.height() ? area.height() - maxH : 0;
        if (dw > 0 || dh > 0) resize(width() - dw, height() - dh);
        setSizeGripEnabled(false);
      } else {
        setSizeGripEnabled(true);
      }
    } catch (const Exception &) {
    }
  }
  // Back and Next visibility can change in UpdatePages, so the buttons are placed again
  // afterwards.
  UpdatePages(Sender);
  ButtonsResize(Sender);
}

void TCustomWizard::ButtonsResize(TObject *) {
  // Buttons go right to left (Cancel, Finish, Next, Back), bottoms ButtonsBorder above the strip's
  // bottom; a hidden button takes no room. E.g. a 465-by-37 strip puts Cancel at x 385 and Finish
  // at 305, both at y 7.
  const int bottom = Buttons->height() - ButtonsBorder;
  int x = Buttons->width() - ButtonsBorder;
  for (QPushButton *b : {Cancel, Finish, Next, Back}) {
    const int w = b->isHidden() ? 0 : b->width();
    const int left = x - w;
    if (w > 0) x = left - ButtonsBorder;
    b->move(left, bottom - b->height());
  }
}

bool TCustomWizard::ValidatePage(TObject *, TTabSheet *, bool) { return true; }

bool TCustomWizard::Execute(bool Wizard, int PageIndex) {
  CreateForm();
  const TWizardOptions saved = FOptions;
  // Options are restored and OnApply cleared after the run, also on an error, so the woWizard
  // choice and an apply handler set for this run do not carry over.
  TFinally restore{[&] {
    SetOptions(saved);
    FOnApply = nullptr;
  }};
  SetOptions(Wizard ? FOptions | woWizard : FOptions & ~woWizard);
  UpdatePages(this);
  // A negative PageIndex means the first enabled page.
  ActivatePage(PageIndex >= 0 ? PageIndex : FFirstActivePageIndex);
  return exec() == mrOk;
}

bool TCustomWizard::Apply() {
  // The base never refuses; descendants return false to keep the dialog open, which FinishExecute
  // turns into mrNone.
  if (FOnApply) FOnApply(this);
  return true;
}

bool TCustomWizard::Execute(const QString &Caption) {
  const QString saved = windowTitle();
  // The form's own title comes back after the run, also when it throws.
  TFinally restore{[&] { setWindowTitle(saved); }};
  if (!Caption.isEmpty()) setWindowTitle(Caption);
  return Execute(true, -1);
}

bool TCustomWizard::ShowPageError(QWidget *Control, bool Prompt, const QString &Msg, TMsgDlgType DlgType,
                                  TMsgDlgButtons Buttons, int HelpCtx) {
  // Without Prompt nothing is shown or focused.
  if (!Prompt) return false;
  try {
    if (!Msg.isEmpty()) Dialogs().MessageDlg(Msg, DlgType, Buttons, HelpCtx);
    // The page holding Control is made active first, so Control can take focus once it is showing.
    if (TTabSheet *sheet = GetParentTabSheet(Control);
        sheet && sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet)
      sheet->PageControl()->SetActivePage(sheet);
    if (Control && IsControlShowing(Control)) Control->setFocus();
  } catch (const Exception &) {
  }
  return false;
}

TTabSheet *TCustomWizard::AddPage(TTabSheet *Sheet, const QString &Caption, const QString &Hint) {
  if (!Sheet) return nullptr;
  // TFinally updates the sheet's tab once it belongs to Pages, also when building the header
  // throws.
  TFinally tabs{[&] { UpdateTabs(Sheet); }};
  Sheet->SetPageControl(Pages);
  Sheet->SetCaption(Caption);
  // A sheet without a layout gets a TAlignLayout; a layout of another kind only gets the margins,
  // and the header is then added to no layout.
  auto *layout = qobject_cast<TAlignLayout *>(Sheet->layout());
  if (!layout && !Sheet->layout()) layout = new TAlignLayout(Sheet);
  if (layout)
    layout->setContentsMargins(10, 10, 10, 10);
  else
    Sheet->layout()->setContentsMargins(10, 10, 10, 10);
  if (Caption.isEmpty() && Hint.isEmpty()) return Sheet;
  auto *header = new THeaderPanel(Sheet);
  header->setObjectName(QStringLiteral("Header"));
  if (!Caption.isEmpty()) {
    auto *name = new QLabel(Caption, header);
    name->setObjectName(QStringLiteral("Name"));
  }
  if (!Hint.isEmpty()) {
    auto *hint = new QLabel(Hint, header);
    hint->setObjectName(QStringLiteral("Hint"));
    hint->setWordWrap(true);
  }
  // The header is first sized for the page width less the 10-pixel margins on both sides, at least
  // 100; its resizeEvent refits it later.
  header->setFixedHeight(header->NeededHeight(std::max(Pages->width() - 20, 100)));
  if (layout) layout->AddWidget(header, alTop);
  return Sheet;
}

void TCustomWizard::DisableNavigation() {
  // Cancel stays enabled so the user can still leave while navigation is off; errors are ignored.
  try {
    Pages->setEnabled(false);
    for (QObject *o : Buttons->children())
      if (auto *w = qobject_cast<QWidget *>(o); w && w != Cancel) w->setEnabled(false);
  } catch (const Exception &) {
  }
}

void TCustomWizard::EnableNavigation() {
  // After every button is enabled, UpdatePages turns off again those that the page position rules
  // out, also when enabling throws.
  TFinally update{[&] { UpdatePages(nullptr); }};
  Pages->setEnabled(true);
  for (QObject *o : Buttons->children())
    if (auto *w = qobject_cast<QWidget *>(o)) w->setEnabled(true);
}

void TCustomWizard::IntegerKeyPress(TObject *, QChar &Key) {
  const char16_t k = Key.unicode();
  if ((k >= u'0' && k <= u'9') || k == u'+' || k == u'-' || k == 8 || k == 9 || k == 10 || k == 13 || k == 27) return;
  Key = QChar(0);
}

void TCustomWizard::FloatKeyPress(TObject *Sender, QChar &Key) {
  // Only the program's own separator passes here.
  if (Key == FormatSettings().DecimalSeparator) return;
  IntegerKeyPress(Sender, Key);
}

void TCustomWizard::ComboAddTextToItems(TObject *Sender) {
  auto *combo = dynamic_cast<QComboBox *>(Sender);
  if (!combo) return;
  // Index 0 is selected at the end, also on an error, so the text moved to the top is the one
  // shown.
  TFinally select{[&] { combo->setCurrentIndex(0); }};
  // An editable box keeps its selected item while the user types over it: what it shows is
  // what the user chose.
  const QString s = combo->currentText();
  TtqComboBoxStrings items(combo);
  const int i = items.IndexOf(s);
  // Found at index 0, nothing moves; found elsewhere, it moves to the top; absent, it is inserted
  // there. E.g. items A, B, C with text C give C, A, B.
  if (i > 0)
    items.Move(i, 0);
  else if (i < 0)
    items.Insert(0, s);
}

namespace {
// The edit a spin button steps, or nullptr when Sender is no spin button beside an edit.
QLineEdit *SpinEdit(TObject *Sender) {
  auto *spin = dynamic_cast<TSpinButton *>(Sender);
  return spin ? qobject_cast<QLineEdit *>(spin->FocusControl()) : nullptr;
}

void SpinFloat(TObject *Sender, bool Up) {
  QLineEdit *edit = SpinEdit(Sender);
  if (!edit) return;
  double v;
  // An unreadable edit becomes MissingValue, and with no Min or Max, SpinText then returns an
  // empty string; Step 0 steps the leading digit.
  if (!TryStrToFloat(edit->text().trimmed(), v, FormatSettings())) v = MissingValue;
  edit->setText(Up ? SpinUpText(v, MissingValue, MissingValue, 0) : SpinDownText(v, MissingValue, MissingValue, 0));
}

void SpinInteger(TObject *Sender, bool Up) {
  QLineEdit *edit = SpinEdit(Sender);
  if (!edit) return;
  // StrToIntDef gives MissingValue for unreadable text; the step is 1 with no bounds.
  const int v = StrToIntDef(edit->text().trimmed(), MissingValue);
  edit->setText(Up ? IntegerSpinUpText(v, MissingValue, MissingValue, 1)
                   : IntegerSpinDownText(v, MissingValue, MissingValue, 1));
}
} // namespace

void TCustomWizard::SpinUp(TObject *Sender) { SpinFloat(Sender, true); }
void TCustomWizard::SpinDown(TObject *Sender) { SpinFloat(Sender, false); }
void TCustomWizard::IntegerSpinUp(TObject *Sender) { SpinInteger(Sender, true); }
void TCustomWizard::IntegerSpinDown(TObject *Sender) { SpinInteger(Sender, false); }

bool TCustomWizard::event(QEvent *event) {
  if (event->type() == QEvent::WindowActivate) Guarded([&] { FormActivate(this); });
  return QDialog::event(event);
}

void TCustomWizard::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  Guarded([&] { FormShow(this); });
}

void TCustomWizard::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  Guarded([&] { FormHide(this); });
}

void TCustomWizard::reject() {
  // Escape and the close box end in CancelExecute, which descendants may override.
  Guarded([&] { CancelExecute(this); });
}

void RunWizardStep(QWidget *Within, const std::function<void()> &Step) {
  // The nearest wizard among Within and its parents runs the step.
  for (QWidget *w = Within; w; w = w->parentWidget())
    if (auto *wizard = qobject_cast<TCustomWizard *>(w)) {
      wizard->RunStep(Step);
      return;
    }
  Guarded(Step);
}

bool TCustomWizard::RunStep(const std::function<void()> &Step) {
  if (StepRunning()) return false;
  // The step may close and delete the wizard in a nested event loop; the QPointer keeps the
  // TFinally from touching members then.
  const QPointer<TCustomWizard> self(this);
  ++FSteps;
  Guarded([&] {
    // FSteps is decremented and StepEnded called also when Step throws.
    TFinally ended{[&] {
      if (!self) return;
      --FSteps;
      StepEnded();
    }};
    Step();
  });
  return true;
}

bool TCustomWizard::eventFilter(QObject *watched, QEvent *event) {
  if (watched == Buttons && event->type() == QEvent::Resize) Guarded([&] { ButtonsResize(this); });
  return QDialog::eventFilter(watched, event);
}

namespace {
// The decade step of a spin button; the text takes the decade of the start value.
QString SpinText(double Value, double Min, double Max, double Step, bool Up) {
  // The start falls back to Min going up or Max going down, then to the other bound; with all
  // three missing the text is empty.
  double start = Value;
  if (IsMissing(start)) start = Up ? Min : Max;
  if (IsMissing(start)) start = Up ? Max : Min;
  if (IsMissing(start)) return QString();
  // m and e split the start into a leading part from 1 up to 10 in size and a power of ten; zero
  // counts as 1. E.g. 250 gives m 2.5 and e 2, and 0.3 gives 3 and -1.
  double m = start == 0 ? 1 : start;
  int e = 0;
  while (std::fabs(m) <= 1) {
    m *= 10;
    --e;
  }
  while (std::fabs(m) >= 10) {
    m /= 10;
    ++e;
  }
  double v;
  // Step 0 moves the leading part by one: 250 goes up to 350 and down to 150; exactly 1 goes down
  // to 0.9, and -1 goes up to -0.9.
  if (Step != 0) {
    v = Up ? start + Step : start - Step;
  } else {
    if (Up)
      m = SameValue(m, -1) ? -0.9 : m + 1;
    else if (m > 1 && !SameValue(m, 1))
      m = std::max(m - 1, 1.0);
    else if (SameValue(m, 1))
      m = 0.9;
    else
      m = m - 1;
    v = m * std::pow(10.0, e);
  }
  // Clamped to Max, then Min, so Min wins when the bounds cross.
  if (!IsMissing(Max) && v > Max) v = Max;
  if (!IsMissing(Min) && v < Min) v = Min;
  QString s;
  // Decimals follow the start's decade: e of 0 or below prints 1 - e decimals (0.3 up gives
  // "0.40", trimmed to "0.4"), e of 1 a whole number, and a larger e gives e + 2 significant
  // digits.
  if (e <= 0)
    s = Format(QStringLiteral("%.*f"), {1 - e, v});
  else if (e == 1)
    s = IntToStr(int64_t(std::trunc(v)));
  else
    s = Format(QStringLiteral("%.*g"), {e + 2, v});
  // Trailing zeros and a bare separator go; the separator is the program's, "." or ",".
  const QChar sep = FormatSettings().DecimalSeparator;
  // Only text holding the separator is trimmed, so whole numbers such as "350" keep their zeros.
  while (s.contains(sep) && (s.endsWith(u'0') || s.endsWith(sep)))
    s.chop(1);
  return s;
}

QString IntegerSpinText(int Value, int Min, int Max, int Step, bool Up) {
  int start = Value;
  // The integer start falls back to Max, then Min, in either direction.
  if (start == MissingValue) start = Max;
  if (start == MissingValue) start = Min;
  if (start == MissingValue) return QString();
  // 64-bit arithmetic keeps start plus Step from overflowing int before the clamp.
  int64_t v = Up ? int64_t(start) + Step : int64_t(start) - Step;
  if (Max != MissingValue && v > Max) v = Max;
  if (Min != MissingValue && v < Min) v = Min;
  return IntToStr(v);
}
} // namespace

QString SpinUpText(double Value, double Min, double Max, double Step) { return SpinText(Value, Min, Max, Step, true); }
QString SpinDownText(double Value, double Min, double Max, double Step) {
  return SpinText(Value, Min, Max, Step, false);
}
QString IntegerSpinUpText(int Value, int Min, int Max, int Step) {
  return IntegerSpinText(Value, Min, Max, Step, true);
}
QString IntegerSpinDownText(int Value, int Min, int Max, int Step) {
  return IntegerSpinText(Value, Min, Max, Step, false);
}

bool ReadComboBoxSection(TCustomIniFile *IniFile, const QString &Section, QComboBox *ComboBox,
                         const QString &Current) {
  if (!ComboBox) return false;
  try {
    // An empty Current takes the box's own text; ReadListSection replaces it with value "0" when
    // stored, and the box shows the result.
    QString current = Current.isEmpty() ? GetControlText(ComboBox) : Current;
    TtqComboBoxStrings items(ComboBox);
    const bool result = ReadListSection(IniFile, Section, &items, current);
    SetControlText(ComboBox, current);
    return result;
  } catch (const Exception &) {
    return false;
  }
}

// ==== Settings-list functions ====
#include "Registry.h"

bool ReadListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items, QString &Current) {
  if (!IniFile || !Items) return false;
  try {
    if (!IniFile->SectionExists(Section)) return false;
    bool result = false;
    // hadEmpty starts true when Items already holds an empty entry, so no further empty value is
    // added.
    bool hadEmpty = Items->IndexOf(QString()) >= 0;
    // Values are read as "0", "1", ... until one is missing; a gap ends the list.
    for (int n = 0;; ++n) {
      const QString name = QString::number(n);
      if (!IniFile->ValueExists(Section, name)) break;
      const QString s = IniFile->ReadString(Section, name, QString());
      if (s.isEmpty()) {
        if (hadEmpty) continue;
        hadEmpty = true;
      }
      if (Items->IndexOf(s) >= 0) continue;
      // A new value goes to the index of its number in the list as it then stands; e.g. Items X, Y
      // and values A, X, B give A, X, B, Y.
      if (n < Items->Count())
        Items->Insert(n, s);
      else
        Items->Add(s);
      result = true;
    }
    // Current takes value "0" even when that entry was already in Items.
    if (IniFile->ValueExists(Section, QStringLiteral("0")))
      Current = IniFile->ReadString(Section, QStringLiteral("0"), Current);
    return result;
  } catch (...) {
    return false;
  }
}

bool ReadStringListSection(TCustomIniFile *IniFile, const QString &Section, TStrings *Items) {
  QString current;
  return ReadListSection(IniFile, Section, Items, current);
}

bool WriteListSection(TCustomIniFile *IniFile, const QString &Section, const TStrings *Items, int MaxCount) {
  if (!IniFile || !Items) return false;
  try {
    TIniUpdate batch(IniFile); // the other program sees the old list or the new one, never a mix
    // A MaxCount of 0 or below writes every item.
    const int count = MaxCount > 0 ? std::min(MaxCount, Items->Count()) : Items->Count();
    for (int i = 0; i < count; ++i)
      IniFile->WriteString(Section, QString::number(i), Items->Strings(i));
    TStringList names;
    IniFile->ReadSection(Section, names);
    for (int i = 0; i < names.Count(); ++i) {
      bool isNumber = false;
      const int n = names.Strings(i).toInt(&isNumber);
      // Only names that are a number in plain form, at or past count, are deleted: a list cut from
      // 5 to 3 loses "3" and "4", while a key such as "01" stays.
      if (isNumber && n >= count && names.Strings(i) == QString::number(n))
        IniFile->DeleteKey(Section, names.Strings(i));
    }
    // True when at least one item was written.
    return count > 0;
  } catch (...) {
    return false;
  }
}

void WriteSettingInteger(TCustomIniFile *IniFile, const QString &Path, int Value) {
  if (!IniFile) return;
  // Without a backslash p is -1, so the section is empty and the whole path is the value name.
  const qsizetype p = Path.lastIndexOf(u'\\');
  try {
    IniFile->WriteInteger(Path.left(p + 1), Path.mid(p + 1), Value);
  } catch (...) {
  }
}


// ==== end ====
