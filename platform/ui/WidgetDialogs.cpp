#include "WidgetDialogs.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QDate DateBase(1899, 12, 30);

struct TButtonKind {
  TMsgDlgBtn Btn;
  const char *Caption;
  int Result;
  QMessageBox::ButtonRole Role;
};
// In the platform's order, with its captions and results.
const TButtonKind ButtonKinds[] = {
    {mbYes, "&Yes", mrYes, QMessageBox::YesRole},
    {mbNo, "&No", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancel", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "&Abort", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "&Retry", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "&Ignore", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "&All", mrAll, QMessageBox::YesRole},
    {mbNoToAll, "N&o to All", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "Yes to &All", mrYesToAll, QMessageBox::YesRole},
    {mbHelp, "&Help", mrNone, QMessageBox::HelpRole},
    {mbClose, "&Close", mrClose, QMessageBox::RejectRole},
};

QMessageBox::Icon TypeIcon(TMsgDlgType t) {
  switch (t) {
  case mtWarning:
    return QMessageBox::Warning;
  case mtError:
    return QMessageBox::Critical;
  case mtInformation:
    return QMessageBox::Information;
  case mtConfirmation:
    return QMessageBox::Question;
  default:
    return QMessageBox::NoIcon;
  }
}

// Marks the messages and questions run here: they close when answered.
constexpr const char *kQuestion = "quilletQuestion";
constexpr const char *kWaitBox = "quilletWaitBox";

QPointer<QWidget> &Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

// A modal dialog made on the heap and held weakly. Should its owner go while it is open after all,
// the owner frees it and the run ends as cancelled; one on the stack would be freed twice.
template <class D> class TModal {
public:
  template <class... A> explicit TModal(A &&...Args) : FDialog(new D(std::forward<A>(Args)...)) {
    FDialog->setProperty(kQuestion, true);
  }
  ~TModal() { delete FDialog.data(); }
  TModal(const TModal &) = delete;
  TModal &operator=(const TModal &) = delete;
  D *operator->() const { return FDialog.data(); }
  D *Get() const { return FDialog.data(); }
  bool Gone() const { return FDialog.isNull(); }
  int Exec() {
    const int result = FDialog->exec();
    return Gone() ? int(QDialog::Rejected) : result;
  }

private:
  QPointer<D> FDialog;
};

// "Data files|*.ksd|All files|*.*" to Qt's "Data files (*.ksd);;All files (*)". "*.*" means
// every file on Windows, also names without a dot.
QStringList NameFilters(const QString &filter) {
  QStringList parts = filter.split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString &p : patterns) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    }
    out << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return out;
}
} // namespace

void SetDialogOwner(QWidget *Window) { Owner() = Window ? Window->window() : nullptr; }

QWidget *DialogOwner() { return Owner().data(); }

int TWidgetDialogs::MessageDlg(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  TModal<QMessageBox> box(TypeIcon(DlgType), MsgDlgTypeCaption(DlgType), Msg, QMessageBox::NoButton, DialogOwner());
  QHash<QAbstractButton *, int> results;
  QHash<TMsgDlgBtn, QPushButton *> byKind;
  for (const TButtonKind &k : ButtonKinds) {
    if (!(Buttons & Btn(k.Btn))) continue;
    QPushButton *b = box->addButton(QString::fromLatin1(k.Caption), k.Role);
    results.insert(b, k.Result);
    byKind.insert(k.Btn, b);
  }
  // As the platform's message dialog: OK or Yes is the default, Cancel, No or OK the escape.
  for (TMsgDlgBtn d : {mbOK, mbYes, mbRetry})
    if (byKind.contains(d)) {
      box->setDefaultButton(byKind[d]);
      break;
    }
  for (TMsgDlgBtn c : {mbCancel, mbNo, mbOK})
    if (byKind.contains(c)) {
      box->setEscapeButton(byKind[c]);
      break;
    }
  box.Exec();
  return box.Gone() ? int(mrCancel) : results.value(box->clickedButton(), mrCancel);
}

bool TWidgetDialogs::InputQuery(const QString &Caption, const QString &Prompt, QString &Value, bool Masked) {
  TModal<QInputDialog> dlg(DialogOwner());
  dlg->setInputMode(QInputDialog::TextInput);
  dlg->setWindowTitle(Caption);
  dlg->setLabelText(Prompt);
  dlg->setTextValue(Value);
  dlg->setTextEchoMode(Masked ? QLineEdit::Password : QLineEdit::Normal);
  if (dlg.Exec() != QDialog::Accepted) return false;
  Value = dlg->textValue();
  return true;
}

bool TWidgetDialogs::FontDialog(QString &Font) {
  QFont initial;
  initial.fromString(Font);
  TModal<QFontDialog> dlg(initial, DialogOwner());
  dlg->setOption(QFontDialog::DontUseNativeDialog);
  if (dlg.Exec() != QDialog::Accepted) return false;
  Font = dlg->selectedFont().toString();
  return true;
}

bool TWidgetDialogs::FileDialog(TFileDialogRequest &r) {
  TModal<QFileDialog> dlg(DialogOwner(), r.Title, r.InitialDir);
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  switch (r.kind) {
  case TFileDialogRequest::Open:
    dlg->setFileMode(QFileDialog::ExistingFile);
    break;
  case TFileDialogRequest::OpenMany:
    dlg->setFileMode(QFileDialog::ExistingFiles);
    break;
  case TFileDialogRequest::Save:
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    break;
  case TFileDialogRequest::Folder:
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly);
    break;
  }
  if (r.kind != TFileDialogRequest::Folder && !r.Filter.isEmpty()) {
    const QStringList filters = NameFilters(r.Filter);
    dlg->setNameFilters(filters);
    dlg->setOption(QFileDialog::HideNameFilterDetails); // the user sees the description alone
    if (r.FilterIndex >= 1 && r.FilterIndex <= filters.size()) dlg->selectNameFilter(filters[r.FilterIndex - 1]);
  }
  if (r.kind == TFileDialogRequest::Save && !r.OverwritePrompt) dlg->setOption(QFileDialog::DontConfirmOverwrite);
  QString ext = r.DefaultExt;
  if (ext.startsWith(u'.')) ext.remove(0, 1);
  if (!ext.isEmpty()) dlg->setDefaultSuffix(ext);
  if (!r.FileName.isEmpty()) dlg->selectFile(r.FileName);
  if (dlg.Exec() != QDialog::Accepted) return false;
  r.Results = dlg->selectedFiles();
  r.Result = r.Results.value(0);
  return !r.Result.isEmpty();
}

bool TWidgetDialogs::PickDate(const QString &Caption, const QString &Message, TDateTime &Date,
                              const QString &TimeFormat) {
  TModal<QDialog> dlg(DialogOwner());
  dlg->setWindowTitle(Caption);
  auto *box = new QVBoxLayout(dlg.Get());
  if (!Message.isEmpty()) box->addWidget(new QLabel(Message, dlg.Get()));
  auto *calendar = new QCalendarWidget(dlg.Get());
  calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  calendar->setSelectedDate(DateBase.addDays(qint64(std::floor(Date))));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg.Get());
  QObject::connect(buttons, &QDialogButtonBox::accepted, dlg.Get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dlg.Get(), &QDialog::reject);
  QObject::connect(calendar, &QCalendarWidget::activated, dlg.Get(), &QDialog::accept);
  box->addWidget(calendar);
  // A time format with ":" shows the time of day, in that format ("hh:nn" is Qt's "HH:mm").
  QTimeEdit *time = nullptr;
  if (const qsizetype colon = TimeFormat.indexOf(u':'); colon >= 0) {
    QString format = TimeFormat.mid(std::max<qsizetype>(0, colon - 2));
    format.replace(QStringLiteral("hh"), QStringLiteral("HH")).replace(QStringLiteral("nn"), QStringLiteral("mm"));
    time = new QTimeEdit(dlg.Get());
    time->setDisplayFormat(format);
    const double fraction = Date - std::floor(Date);
    time->setTime(QTime::fromMSecsSinceStartOfDay(int(std::lround(fraction * 86400000.0)) % 86400000));
    box->addWidget(time);
  }
  box->addWidget(buttons);
  if (dlg.Exec() != QDialog::Accepted) return false;
  Date = TDateTime(DateBase.daysTo(calendar->selectedDate()));
  if (time) Date += time->time().msecsSinceStartOfDay() / 86400000.0;
  return true;
}

void TWidgetDialogs::ShowException(const QString &Msg) {
  TModal<QMessageBox> box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), Msg, QMessageBox::Ok,
                          DialogOwner());
  box.Exec();
}

namespace {
// A box that an operation polls for its Cancel stands over the modal window, if one is open (a
// wizard run with exec): a window outside it takes no click. Should that window go, the box
// goes with it, which the operation reads as Cancel. A box with nothing to cancel is a message:
// the main window's, so that a window closing itself never takes it away unread.
// A question open when the box opens is not its owner: answering it would take the box away and
// cancel an operation the user never cancelled. The modal window under the question is.
QWidget *WaitBoxOwner(TMsgDlgButtons Buttons) {
  const bool cancels = Buttons & (Btn(mbCancel) | Btn(mbAbort));
  QWidget *modal = cancels ? QApplication::activeModalWidget() : nullptr;
  // another wait box, modal to its window, is no owner either: its work may end first
  const auto notOwner = [](const QWidget *w) {
    return w->property(kQuestion).toBool() || w->property(kWaitBox).toBool();
  };
  if (modal && notOwner(modal)) {
    QList<QWidget *> open;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isModal() && !notOwner(w)) open << w;
    // the innermost: no other open modal window stands over it as its child
    modal = nullptr;
    for (QWidget *w : std::as_const(open))
      if (std::none_of(open.begin(), open.end(), [w](QWidget *o) {
            for (QWidget *p = o->parentWidget(); p; p = p->parentWidget())
              if (p == w) return true;
            return false;
          })) {
        modal = w;
        break;
      }
  }
  return modal ? modal : DialogOwner();
}

// The window frame's share of a window's frame geometry (none before the window manager framed it).
QMargins FrameMargins(const QWidget *W) {
  const QRect frame = W->frameGeometry(), inner = W->geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

// A window of the program that stays on top (rapid mode's log) covers every window that does not:
// a box under it could be neither seen nor reached. The box moves beside it, on its screen: below,
// above, right or left of it, the first place clear of every such window. Where none is, the box
// stays on top itself.
void StandClearOfWindowsOnTop(QWidget *Box) {
  if (!Box->isVisible() || Box->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  QList<QRect> onTop;
  QMargins margins;
  for (const QWidget *w : QApplication::topLevelWidgets()) {
    if (w == Box || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ||
        w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
      continue;
    onTop << w->frameGeometry();
    if (margins.isNull()) margins = FrameMargins(w);
  }
  if (onTop.isEmpty()) return;
  // the box's own frame, once known; until then as the other window's
  const QMargins own = FrameMargins(Box).isNull() ? margins : FrameMargins(Box);
  const QRect frame = Box->geometry().marginsAdded(own);
  const auto clear = [&](const QRect &R) {
    return std::none_of(onTop.begin(), onTop.end(), [&](const QRect &W) { return W.intersects(R); });
  };
  if (clear(frame)) return;
  const QScreen *screen = Box->screen() ? Box->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const int gap = 8, w = frame.width(), h = frame.height();
  const auto within = [&](int Value, int Low, int High) { return std::max(Low, std::min(Value, High)); };
  for (const QRect &cover : std::as_const(onTop)) {
    if (!cover.intersects(frame)) continue;
    const int x = within(cover.center().x() - w / 2, area.left(), area.right() + 1 - w);
    const int y = within(cover.center().y() - h / 2, area.top(), area.bottom() + 1 - h);
    for (const QPoint at : {QPoint(x, cover.bottom() + 1 + gap), QPoint(x, cover.top() - gap - h),
                            QPoint(cover.right() + 1 + gap, y), QPoint(cover.left() - gap - w, y)}) {
      const QRect place(at, frame.size());
      if ((area.isEmpty() || area.contains(place)) && clear(place)) {
        // placed by its client area: a move places the frame only once the frame is known
        Box->setGeometry(QRect(place.topLeft() + QPoint(own.left(), own.top()), Box->size()));
        return;
      }
    }
  }
  Box->setWindowFlag(Qt::WindowStaysOnTopHint, true); // this hides it
  Box->show();
}

// The box hides itself when a button is pressed; the operation sees that through Showing().
class TWidgetWaitBox : public TWaitBox {
public:
  TWidgetWaitBox(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
      : FBox(new QMessageBox(TypeIcon(DlgType), MsgDlgTypeCaption(DlgType), Msg, QMessageBox::NoButton,
                             WaitBoxOwner(Buttons))) {
    for (const TButtonKind &k : ButtonKinds)
      if (Buttons & Btn(k.Btn)) FBox->addButton(QString::fromLatin1(k.Caption), k.Role);
    FBox->setAttribute(Qt::WA_DeleteOnClose, false);
    FBox->setProperty(kWaitBox, true);
    // A box with a Cancel over a modal window (a wizard) is modal to it, and the window manager
    // is told so (transient for it, modal): a click on that window or a message over it never
    // hides the box. The wait's own event loop runs on; Escape presses the Cancel. One over the
    // main window blocks nothing there: its Stop stays in reach through a long wait.
    const bool cancels = (Buttons & (Btn(mbCancel) | Btn(mbAbort))) && FBox->parentWidget() &&
                         FBox->parentWidget()->window()->isModal();
    FBox->setWindowModality(cancels ? Qt::WindowModal : Qt::NonModal);
    // A click on a window the box blocks may still make the window manager give it the keys:
    // they come back to the box, so that Escape reaches its Cancel.
    if (cancels)
      QObject::connect(qApp, &QGuiApplication::focusWindowChanged, FBox, [box = FBox.data()](QWindow *Focus) {
        if (!Focus || !box->isVisible() || Focus == box->windowHandle()) return;
        for (QWidget *w = box->parentWidget(); w; w = w->parentWidget())
          if (w->window()->windowHandle() == Focus) {
            QTimer::singleShot(0, box, [box] {
              if (box->isVisible()) box->activateWindow();
            });
            return;
          }
      });
    FBox->show();
    StandClearOfWindowsOnTop(FBox);
    FBox->repaint();
  }
  // Hidden at once: its deletion waits for the event loop the operation was started from, and a
  // run of several downloads would otherwise leave each finished file's box open under the next.
  ~TWidgetWaitBox() override {
    if (!FBox) return;
    FBox->hide();
    FBox->deleteLater();
  }
  bool Showing() override { return FBox && FBox->isVisible(); }
  void SetText(const QString &Text) override {
    if (!FBox || FBox->text() == Text) return;
    FBox->setText(Text);
    StandClearOfWindowsOnTop(FBox); // it grows with its text
  }
  void SetCaption(const QString &Caption) override {
    if (FBox) FBox->setWindowTitle(Caption);
  }

private:
  QPointer<QMessageBox> FBox;
};
} // namespace

std::unique_ptr<TWaitBox> TWidgetDialogs::ShowWaitBox(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  return std::make_unique<TWidgetWaitBox>(Msg, DlgType, Buttons);
}

void InstallWidgetDialogs() { SetDialogs(std::make_unique<TWidgetDialogs>()); }

QString MsgDlgTypeCaption(TMsgDlgType t) {
  switch (t) {
  case mtWarning:
    return QStringLiteral("Warning");
  case mtError:
    return QStringLiteral("Error");
  case mtInformation:
    return QStringLiteral("Information");
  case mtConfirmation:
    return QStringLiteral("Confirm");
  default:
    return QGuiApplication::applicationDisplayName();
  }
}

QString MsgDlgButtonCaption(TMsgDlgBtn b) {
  for (const TButtonKind &k : ButtonKinds)
    if (k.Btn == b) return QString::fromLatin1(k.Caption);
  return {};
}

int MsgDlgButtonResult(TMsgDlgBtn b) {
  for (const TButtonKind &k : ButtonKinds)
    if (k.Btn == b) return k.Result;
  return mrNone;
}
