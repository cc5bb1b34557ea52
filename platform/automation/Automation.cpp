/*
 * Serves a test driver over a local socket, one JSON request per line in and one JSON reply per
 * line out. StartAutomation runs only when the environment names a socket. It wraps the installed
 * dialog service in TAutomationDialogs and starts a TAutomationServer whose Run dispatches each
 * command. Targets are resolved by Find, which walks the top-level windows in the order
 * SearchRoots gives, by object name, label caption or slash path. TextOf and the "set" branch read
 * and write widgets, and each tries the registered readers and setters before its built-in cases.
 * Commands that may open a modal window are deferred with a zero timer so the reply leaves first,
 * while queued "answer" entries are taken by the dialog wrapper instead of showing a window.
 */
#include "Automation.h"
#include "DateUtils.h"
#include "Dialogs.h"
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <deque>
#include <sys/un.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// A function-local static is built on first call, so registration works whatever order other
// files' static initialisers run in.
std::vector<TAutomationTextReader> &Readers() {
  static std::vector<TAutomationTextReader> readers;
  return readers;
}

// Same pattern for the setters that "set" consults before its built-in cases.
std::vector<TAutomationSetter> &Setters() {
  static std::vector<TAutomationSetter> setters;
  return setters;
}

// Kind is matched by Take against "message", "input", "file" or "date"; Result names a button or
// Cancel; Value carries the text, file list or ISO date.
struct TAnswer {
  QString Kind, Result, Value;
};

// The dialog service with scripted answers in front: a question the driver answered ahead is
// not shown; any other goes to the windows as usual. Every message is kept for the driver.
class TAutomationDialogs : public TDialogService {
public:
  // The service installed before this one (from SetDialogs in StartAutomation); every question
  // with no queued answer falls through to it.
  std::unique_ptr<TDialogService> Inner;
  // Kept in arrival order; Take removes the first entry of the asked kind, so answers of other
  // kinds wait. Queued [file, message], a message question takes the second and leaves the file
  // answer.
  std::deque<TAnswer> Answers;
  // Only ever appended to; "messages" returns the whole array each time.
  QJsonArray Shown;

  // Erasing invalidates the iterator, which is harmless because the function returns at once.
  std::optional<TAnswer> Take(const QString &Kind) {
    for (auto it = Answers.begin(); it != Answers.end(); ++it)
      if (it->Kind == Kind) {
        TAnswer a = *it;
        Answers.erase(it);
        return a;
      }
    return std::nullopt;
  }
  void Note(const QString &Kind, const QString &Text) {
    Shown.append(QJsonObject{{u"kind"_s, Kind}, {u"text"_s, Text}});
  }

  // Noted before Take, so answered questions are recorded too. The result name is matched
  // case-insensitively: "yes" gives mrYes, while an unknown name such as "Maybe" gives mrCancel.
  int MessageDlg(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) override {
    Note(u"message"_s, Msg);
    if (auto a = Take(u"message"_s)) {
      static const std::pair<const char *, int> results[] = {
          {"OK", mrOk},           {"Cancel", mrCancel},    {"Abort", mrAbort},
          {"Retry", mrRetry},     {"Ignore", mrIgnore},    {"Yes", mrYes},
          {"No", mrNo},           {"Close", mrClose},      {"All", mrAll},
          {"NoToAll", mrNoToAll}, {"YesToAll", mrYesToAll}};
      for (const auto &[name, result] : results)
        if (a->Result.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return result;
      return mrCancel;
    }
    return Inner->MessageDlg(Msg, DlgType, Buttons, HelpCtx);
  }
  // A Cancel result returns false and leaves Value untouched; any other result, even empty,
  // accepts Value.
  bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value, bool Masked) override {
    Note(u"input"_s, Prompt);
    if (auto a = Take(u"input"_s)) {
      if (a->Result.compare(u"Cancel"_s, Qt::CaseInsensitive) == 0) return false;
      Value = a->Value;
      return true;
    }
    return Inner->InputQuery(Caption, Prompt, Value, Masked);
  }
  // An empty Value acts as cancel. Several files are separated by newlines: "/a\n/b" gives Results
  // of two entries, while Result keeps the whole text.
  bool FileDialog(TFileDialogRequest &Request) override {
    Note(u"file"_s, Request.Title);
    if (auto a = Take(u"file"_s)) {
      if (a->Value.isEmpty()) return false;
      Request.Result = a->Value;
      Request.Results = a->Value.split(u'\n');
      return true;
    }
    return Inner->FileDialog(Request);
  }
  // Value must parse as an ISO date; an unparsable or missing value counts as cancel rather than
  // failing the driver.
  bool PickDate(const QString &Caption, const QString &Message, TDateTime &Date, const QString &TimeFormat) override {
    Note(u"date"_s, Message);
    if (auto a = Take(u"date"_s)) {
      const QDateTime when = QDateTime::fromString(a->Value, Qt::ISODate);
      if (!when.isValid()) return false;
      Date = QDateTimeToDateTime(when);
      return true;
    }
    return Inner->PickDate(Caption, Message, Date, TimeFormat);
  }
  // Fonts cannot be scripted or recorded; the request always goes to Inner.
  bool FontDialog(QString &Font) override { return Inner->FontDialog(Font); }
  // A queued "message" answer suppresses the error window; its result is not looked at.
  void ShowException(const QString &Msg) override {
    Note(u"error"_s, Msg);
    if (auto a = Take(u"message"_s)) return;
    Inner->ShowException(Msg);
  }
  // Wait boxes are recorded but never answered, since they ask no question.
  std::unique_ptr<TWaitBox> ShowWaitBox(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override {
    Note(u"wait"_s, Msg);
    return Inner->ShowWaitBox(Msg, DlgType, Buttons);
  }
};

// Removes every ampersand, so "&Yes" and "Yes" compare equal.
QString Plain(QString Caption) { return Caption.remove(u'&'); }

// Top-level widgets in the order a user meets them: the modal window, the active one, the rest
// that show, then hidden ones.
QList<QWidget *> SearchRoots() {
  QList<QWidget *> roots;
  auto add = [&](QWidget *w) {
    if (w && !roots.contains(w)) roots << w;
  };
  // Null results of these three calls are skipped by add, and add's duplicate check keeps each
  // window in its first, most urgent place.
  add(QApplication::activeModalWidget());
  add(QApplication::activePopupWidget());
  add(QApplication::activeWindow());
  const QWidgetList all = QApplication::topLevelWidgets();
  for (QWidget *w : all)
    if (w->isVisible()) add(w);
  // Hidden windows come last, so a visible widget wins over one of the same name in a hidden form.
  for (QWidget *w : all)
    add(w);
  return roots;
}

// The field a label names ("label:Site" finds the buddy of the label "Site:"), as a user finds it.
QWidget *ByLabel(QObject *Root, const QString &Caption) {
  // Strips ampersands, spaces and any number of trailing colons on both sides, so "&Site:" matches
  // "Site".
  auto bare = [](QString t) {
    t = Plain(t).trimmed();
    while (t.endsWith(u':'))
      t.chop(1);
    return t.trimmed();
  };
  // A buddy of a visible label wins; the first buddy of a hidden label is kept only as a fallback.
  QWidget *hidden = nullptr;
  for (QLabel *l : Root->findChildren<QLabel *>())
    if (l->buddy() && bare(l->text()) == bare(Caption)) {
      if (l->isVisible()) return l->buddy();
      if (!hidden) hidden = l->buddy();
    }
  return hidden;
}

template <class T> T *FindIn(QObject *Root, const QString &Name) {
  // Six is the length of "label:"; the caption after it is looked up instead of an object name.
  if (Name.startsWith(u"label:"_s)) return qobject_cast<T *>(ByLabel(Root, Name.mid(6)));
  if (Root->objectName() == Name)
    if (auto *t = qobject_cast<T *>(Root)) return t;
  // a shown widget before a hidden one of the same name
  T *hidden = nullptr;
  // Objects that are not widgets, such as actions, count as shown and are returned at once.
  for (T *t : Root->findChildren<T *>(Name)) {
    auto *w = qobject_cast<QWidget *>(t);
    if (!w || w->isVisible()) return t;
    if (!hidden) hidden = t;
  }
  return hidden;
}

// A path "A/B/C": each name searched under the one before.
template <class T> T *Find(const QString &Path) {
  // SkipEmptyParts makes "/A//B" the same as "A/B"; an empty path finds nothing.
  const QStringList parts = Path.split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return nullptr;
  for (QWidget *root : SearchRoots()) {
    QObject *at = root;
    // Intermediate names match any QObject and take the first shown match only; if a step fails,
    // the next root is tried rather than other matches of that name.
    for (int i = 0; i + 1 < parts.size() && at; ++i)
      at = FindIn<QObject>(at, parts[i]);
    if (!at) continue;
    if (T *t = FindIn<T>(at, parts.last())) return t;
  }
  return nullptr;
}

// Only visible buttons count, compared with ampersands removed on both sides; the first in
// SearchRoots order wins.
QAbstractButton *FindButtonByText(const QString &Text) {
  for (QWidget *root : SearchRoots())
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
      if (b->isVisible() && Plain(b->text()) == Plain(Text)) return b;
  return nullptr;
}

std::optional<QString> TextOf(QWidget *W) {
  // Registered readers run first in registration order, so they can override the built-in kinds;
  // the first non-nullopt answer wins.
  for (const auto &reader : Readers())
    if (auto t = reader(W)) return t;
  if (auto *e = qobject_cast<QLineEdit *>(W)) return e->text();
  if (auto *c = qobject_cast<QComboBox *>(W)) return c->currentText();
  if (auto *l = qobject_cast<QLabel *>(W)) return l->text();
  if (auto *b = qobject_cast<QAbstractButton *>(W)) return Plain(b->text());
  if (auto *p = qobject_cast<QPlainTextEdit *>(W)) return p->toPlainText();
  if (auto *t = qobject_cast<QTextEdit *>(W)) return t->toPlainText();
  if (auto *s = qobject_cast<QAbstractSpinBox *>(W)) return s->text();
  if (auto *l = qobject_cast<QListWidget *>(W)) {
    QStringList items;
    for (int i = 0; i < l->count(); ++i)
      items << l->item(i)->text();
    return items.join(u'\n');
  }
  // Only a window falls back to its title; any other unknown kind has no text, and "read" then
  // omits the text field.
  if (W->isWindow()) return W->windowTitle();
  return std::nullopt;
}

// Returns 0 for an unknown name; the caller treats that as an error only when a key name was
// given.
int KeyOf(const QString &Name) {
  static const std::pair<const char *, int> keys[] = {
      {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Tab", Qt::Key_Tab},      {"Escape", Qt::Key_Escape},
      {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},   {"Delete", Qt::Key_Delete}};
  for (const auto &[n, k] : keys)
    if (Name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return k;
  return 0;
}

// Press and release are delivered synchronously with no modifiers.
void SendKey(QWidget *W, int Key, const QString &Text) {
  // a key may close the window it went to
  QPointer<QWidget> guard = W;
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(W, &press);
  // The press may destroy the widget (Escape closing a dialog), so the release is sent only if it
  // still exists.
  if (!guard) return;
  QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(W, &release);
}

// Why the hook cannot listen at Name: Qt's reason, and the path's length when that is the cause (a
// local socket's path holds at most sun_path's size less its terminating zero, 107 bytes on Linux).
QString ListenFailure(const QLocalServer &Server, const QString &Name) {
  QString why = Server.errorString();
  const QString path = Name.startsWith(u'/') ? Name : QDir::tempPath() + u'/' + Name; // as Qt places a bare name
  // The encoded byte count, not the character count, is what must fit in sun_path.
  const qsizetype bytes = QFile::encodeName(path).size(), most = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
  if (bytes > most)
    why += u" (the path is %1 bytes long; a local socket's path holds at most %2)"_s.arg(bytes).arg(most);
  else if (!QFileInfo(QFileInfo(path).path()).isDir())
    why += u" (there is no folder %1)"_s.arg(QFileInfo(path).path());
  return why;
}

class TAutomationServer : public QObject {
public:
  // Parented to qApp, so it lives until the application object goes.
  TAutomationServer(const QString &Name, TAutomationDialogs *Dialogs) : QObject(qApp), FDialogs(Dialogs) {
    FServer = new QLocalServer(this);
    // Restricts the socket to the current user.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a leftover socket file of that name so listen does not fail on it.
    QLocalServer::removeServer(Name);
    // the driver stops waiting for the hook when it reads this line
    if (!FServer->listen(Name))
      qWarning("automation: cannot listen on %s: %s", qPrintable(Name), qPrintable(ListenFailure(*FServer, Name)));
    connect(FServer, &QLocalServer::newConnection, this, [this] {
      // Drains every pending connection; each socket is deleted once it disconnects.
      while (QLocalSocket *s = FServer->nextPendingConnection()) {
        connect(s, &QLocalSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  bool Listening() const { return FServer->isListening(); }

private:
  QLocalServer *FServer;
  TAutomationDialogs *FDialogs;

  void Read(QLocalSocket *S) {
    // Handles each complete buffered line; a partial line waits for the next readyRead. A line
    // that is not JSON yields an empty object, which falls through to the reply "no widget ".
    while (S->canReadLine()) {
      const QJsonObject request = QJsonDocument::fromJson(S->readLine()).object();
      QJsonObject reply;
      try {
        // An exception from Run, including one from a registered reader or setter, becomes a
        // failure reply instead of leaving the event loop.
        reply = Run(request);
      } catch (const std::exception &e) {
        reply = Fail(QString::fromUtf8(e.what()));
      }
      S->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
      // Flushing sends the reply before any action deferred by Later runs.
      S->flush();
    }
  }

  static QJsonObject Fail(const QString &Why) { return QJsonObject{{u"ok"_s, false}, {u"error"_s, Why}}; }
  static QJsonObject Ok(QJsonObject O = {}) {
    O[u"ok"_s] = true;
    return O;
  }
  // Acts on the next loop pass, when the reply is already on its way.
  void Later(QObject *Target, std::function<void()> Fn) {
    // Target is the timer's context, so the call is dropped if Target is destroyed before the next
    // loop pass.
    QTimer::singleShot(0, Target, [Fn = std::move(Fn)] { Fn(); });
  }

  QJsonObject Run(const QJsonObject &R) {
    const QString cmd = R[u"cmd"_s].toString(), target = R[u"target"_s].toString();
    // Lists only visible windows; "modal" is true for the active modal window alone.
    if (cmd == u"windows"_s) {
      QJsonArray list;
      for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
          list.append(QJsonObject{{u"name"_s, w->objectName()},
                                  {u"class"_s, QString::fromLatin1(w->metaObject()->className())},
                                  {u"title"_s, w->windowTitle()},
                                  {u"modal"_s, w == QApplication::activeModalWidget()}});
      return Ok({{u"windows"_s, list}});
    }
    if (cmd == u"trigger"_s) {
      QAction *a = Find<QAction>(target);
      if (!a) return Fail(u"no action "_s + target);
      if (!a->isEnabled()) return Fail(u"action disabled: "_s + target);
      // as for a user, a modal window blocks every other window's commands
      if (QWidget *modal = QApplication::activeModalWidget();
          modal && !modal->isAncestorOf(qobject_cast<QWidget *>(a->parent())))
        return Fail(u"a modal window is open: "_s + modal->windowTitle());
      Later(a, [a] { a->trigger(); });
      return Ok();
    }
    if (cmd == u"click"_s) {
      // With no target the caption in "text" is used; the error text joins both because one of
      // them is empty.
      QAbstractButton *b = target.isEmpty() ? FindButtonByText(R[u"text"_s].toString()) : Find<QAbstractButton>(target);
      if (!b) return Fail(u"no button "_s + target + R[u"text"_s].toString());
      if (!b->isEnabled()) return Fail(u"button disabled: "_s + target + R[u"text"_s].toString());
      if (QWidget *modal = QApplication::activeModalWidget(); modal && !modal->isAncestorOf(b))
        return Fail(u"a modal window is open: "_s + modal->windowTitle());
      Later(b, [b] { b->click(); });
      return Ok();
    }
    if (cmd == u"answer"_s) {
      // Kind is not checked; an answer whose kind is none of the four asked is never taken.
      FDialogs->Answers.push_back({R[u"kind"_s].toString(), R[u"result"_s].toString(), R[u"value"_s].toString()});
      return Ok();
    }
    if (cmd == u"messages"_s) return Ok({{u"messages"_s, FDialogs->Shown}});
    if (cmd == u"children"_s) {
      // With no target the modal window is used, and otherwise the active window; a name that is
      // not found also falls back to the active window.
      QWidget *root = target.isEmpty() ? QApplication::activeModalWidget() : Find<QWidget>(target);
      if (!root) root = QApplication::activeWindow();
      if (!root) return Fail(u"no widget "_s + target);
      QJsonArray list;
      // Only visible, named descendants are listed, with text cut to 80 characters.
      for (QWidget *c : root->findChildren<QWidget *>())
        if (c->isVisible() && !c->objectName().isEmpty()) {
          QJsonObject o{{u"name"_s, c->objectName()}, {u"class"_s, QString::fromLatin1(c->metaObject()->className())}};
          if (auto t = TextOf(c)) o[u"text"_s] = t->left(80);
          list.append(o);
        }
      return Ok({{u"children"_s, list}});
    }
    // A widget of that name takes precedence; an action is read only when no widget matches.
    if (cmd == u"read"_s && !Find<QWidget>(target))
      if (QAction *a = Find<QAction>(target))
        return Ok({{u"text"_s, Plain(a->text())},
                   {u"enabled"_s, a->isEnabled()},
                   {u"visible"_s, a->isVisible()},
                   {u"checked"_s, a->isChecked()}});
    // For grab and close, an empty target means the modal window, else the active one.
    QWidget *w = Find<QWidget>(target);
    // no target: the window the user faces
    if (!w && (cmd == u"grab"_s || cmd == u"close"_s) && target.isEmpty())
      w = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    if (!w) return Fail(u"no widget "_s + target);
    if (cmd == u"read"_s) {
      // Enabled and visible are always returned; text, checked and items only for kinds that have
      // them.
      QJsonObject o{{u"enabled"_s, w->isEnabled()}, {u"visible"_s, w->isVisible()}};
      if (auto t = TextOf(w)) o[u"text"_s] = *t;
      if (auto *b = qobject_cast<QAbstractButton *>(w)) o[u"checked"_s] = b->isChecked();
      if (auto *c = qobject_cast<QComboBox *>(w)) {
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i)
          items.append(c->itemText(i));
        o[u"items"_s] = items;
      }
      if (const QString p = R[u"property"_s].toString(); !p.isEmpty()) {
        // An unknown property name gives an invalid variant and a failure reply.
        const QVariant v = w->property(p.toLatin1().constData());
        if (!v.isValid()) return Fail(target + u" has no property "_s + p);
        o[u"value"_s] = QJsonValue::fromVariant(v);
      }
      return Ok(o);
    }
    if (cmd == u"grab"_s) {
      const QString file = R[u"file"_s].toString();
      // Grabs the whole top-level window holding w, always as PNG whatever the file name's
      // extension.
      if (!w->window()->grab().save(file, "PNG")) return Fail(u"cannot write "_s + file);
      return Ok();
    }
    if (cmd == u"close"_s) {
      // close() sends a close event, so the window may still refuse to close.
      Later(w, [w] { w->window()->close(); });
      return Ok();
    }
    if (cmd == u"type"_s) {
      // Keys go where the keyboard sends them: to a box itself, which hands them to its line edit
      // (sent to the line edit, an Enter it ignores comes back through the box a second time).
      QWidget *into = w;
      QLineEdit *edit = qobject_cast<QLineEdit *>(w);
      if (auto *c = qobject_cast<QComboBox *>(w)) edit = c->lineEdit();
      // The edit is used only for select-all; the keys themselves go to the widget the target
      // named.
      if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) edit = s->findChild<QLineEdit *>();
      const QString text = R[u"text"_s].toString(), key = R[u"key"_s].toString();
      const bool clear = R[u"clear"_s].toBool();
      const int k = KeyOf(key);
      // An unknown key name fails before anything is typed; an empty one means no final key.
      if (!key.isEmpty() && !k) return Fail(u"unknown key "_s + key);
      // By the next loop pass either widget may be gone, so both are watched.
      QPointer<QWidget> guard = into;
      QPointer<QLineEdit> guardEdit = edit;
      Later(into, [guard, guardEdit, text, k, clear] {
        if (!guard) return;
        // Activation and focus make the widget handle keys as it would under a user's keyboard.
        guard->window()->activateWindow();
        guard->setFocus(Qt::OtherFocusReason);
        // Selecting all lets the first typed character replace the old text; without clear the
        // text goes in at the cursor.
        if (guardEdit && clear) guardEdit->selectAll();
        for (QChar c : text) {
          if (!guard) return;
          // Letters and digits carry the key code of their upper case: "a" is sent as key 'A' with
          // text "a"; other characters such as "#" go with key 0 and their text.
          SendKey(guard, c.isLetterOrNumber() ? int(c.toUpper().unicode()) : 0, QString(c));
        }
        // Return and Enter carry the text "\r".
        if (guard && k) SendKey(guard, k, k == Qt::Key_Return || k == Qt::Key_Enter ? u"\r"_s : QString());
      });
      return Ok();
    }
    if (cmd == u"set"_s) {
      const QString text = R[u"text"_s].toString();
      // A setter returns nullopt for kinds it does not handle, an empty text when it succeeded, or
      // a reason for failure.
      for (const auto &setter : Setters())
        if (auto done = setter(w, text)) {
          if (!done->isEmpty()) return Fail(*done);
          return Ok();
        }
      // "checked" takes precedence over "text". Clicking only when the state differs fires the
      // button's user signals and leaves an already-matching box alone.
      if (R.contains(u"checked"_s)) {
        auto *b = qobject_cast<QAbstractButton *>(w);
        if (!b) return Fail(target + u" is not a check box"_s);
        if (b->isChecked() != R[u"checked"_s].toBool()) b->click();
      } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // a listed item is chosen as from the drop-down; any other text is typed into the box
        const int at = c->findText(text);
        if (at >= 0) {
          c->setCurrentIndex(at);
          // setCurrentIndex does not emit the user-choice signals, so they are emitted by hand for
          // handlers that wait for them.
          emit c->activated(at);
          emit c->textActivated(text);
        } else if (c->lineEdit()) {
          c->lineEdit()->setText(text);
          emit c->lineEdit()->textEdited(text);
          emit c->lineEdit()->editingFinished();
        } else {
          return Fail(u"no item "_s + text + u" in "_s + target);
        }
      } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(text);
        // setText emits neither of these, so they are emitted for handlers of user edits.
        emit e->textEdited(text);
        emit e->editingFinished();
      } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        // Text that is not a number converts to 0, which setValue then keeps within the box's
        // range.
        s->setValue(text.toInt());
      } else if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
        d->setValue(text.toDouble());
      } else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        p->setPlainText(text);
      } else if (auto *l = qobject_cast<QListWidget *>(w)) {
        // Exact match only; of several equal items the first is chosen.
        const QList<QListWidgetItem *> found = l->findItems(text, Qt::MatchExactly);
        if (found.isEmpty()) return Fail(u"no item "_s + text + u" in "_s + target);
        l->setCurrentItem(found.first());
      } else if (auto *t = qobject_cast<QTabBar *>(w)) {
        // No tab matching is not a failure; if several match, the last one stays current.
        for (int i = 0; i < t->count(); ++i)
          if (Plain(t->tabText(i)) == text) t->setCurrentIndex(i);
      } else {
        return Fail(target + u" takes no text"_s);
      }
      return Ok();
    }
    return Fail(u"unknown command "_s + cmd);
  }
};
} // namespace

// Added in registration order, which is the order TextOf and "set" try them.
void AddAutomationTextReader(TAutomationTextReader Reader) { Readers().push_back(std::move(Reader)); }
void AddAutomationSetter(TAutomationSetter Setter) { Setters().push_back(std::move(Setter)); }

bool StartAutomation() {
  // Off unless a driver asked for it through the environment.
  const QString name = qEnvironmentVariable("QUILLET_AUTOMATION");
  if (name.isEmpty()) return false;
  auto dialogs = std::make_unique<TAutomationDialogs>();
  TAutomationDialogs *d = dialogs.get();
  // SetDialogs hands back the previous service, which becomes Inner; d stays valid while the new
  // service owns the wrapper.
  d->Inner = SetDialogs(std::move(dialogs));
  // The server is never deleted here; qApp owns it. If listening fails the dialogs stay wrapped,
  // and false is returned.
  return (new TAutomationServer(name, d))->Listening();
}
