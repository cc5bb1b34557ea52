/*
 * Keeps the process-wide dialog service in a function-local static and routes caught exceptions to
 * it. The default headless service prints plain OK messages and errors to stderr and aborts on
 * anything needing an answer. SetDialogs swaps in a replacement and puts the headless service back
 * when given null, so Dialogs() always has an object to dereference. HandleCurrentException
 * rethrows the active exception to pick its message, and Guarded wraps a handler with it.
 */
#include "Dialogs.h"
#include "ExceptionGuard.h"
#include <cstdio>
#include <cstdlib>

namespace {
// No window and no script: a question nobody answers must not block or be guessed.
class THeadlessDialogs : public TDialogService {
  [[noreturn]] static void Refuse(const char *kind, const QString &text) {
    std::fprintf(stderr, "Unexpected %s with no dialog service installed: %s\n", kind, qPrintable(text));
    std::abort();
  }

public:
  int MessageDlg(const QString &Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) override {
    // Only an OK-only message that is not a confirmation can be answered without a user. For
    // example, mtWarning with Btn(mbOK) prints and returns mrOk, while mbOKCancel or
    // mtConfirmation aborts.
    if (Buttons == Btn(mbOK) && DlgType != mtConfirmation) {
      std::fprintf(stderr, "%s\n", qPrintable(Msg));
      return mrOk;
    }
    Refuse("question", Msg);
  }
  bool InputQuery(const QString &Caption, const QString &Prompt, QString &, bool) override {
    Refuse("input query", Caption + ": " + Prompt);
  }
  bool FileDialog(TFileDialogRequest &r) override { Refuse("file dialog", r.Title); }
  bool PickDate(const QString &Caption, const QString &, TDateTime &, const QString &) override {
    Refuse("calendar", Caption);
  }
  void ShowException(const QString &Msg) override { std::fprintf(stderr, "Error: %s\n", qPrintable(Msg)); }
};

std::unique_ptr<TDialogService> &DialogsInstance() {
  static std::unique_ptr<TDialogService> service = std::make_unique<THeadlessDialogs>();
  return service;
}
} // namespace

namespace {
class TNoWaitBox : public TWaitBox {
public:
  // Always true, so an operation polling it never sees a request to stop and runs to its end.
  bool Showing() override { return true; }
};
} // namespace

std::unique_ptr<TWaitBox> TDialogService::ShowWaitBox(const QString &, TMsgDlgType, TMsgDlgButtons) {
  return std::make_unique<TNoWaitBox>();
}

TDialogService &Dialogs() { return *DialogsInstance(); }

std::unique_ptr<TDialogService> SetDialogs(std::unique_ptr<TDialogService> service) {
  // A null replacement becomes a fresh headless service, keeping Dialogs() valid.
  if (!service) service = std::make_unique<THeadlessDialogs>();
  // After the swap, service holds the previous object, which is handed back to the caller.
  std::swap(DialogsInstance(), service);
  return service;
}

void HandleCurrentException() {
  try {
    // A bare rethrow needs an active exception, so this may only be called from inside a catch
    // block. An EAbort is deliberately shown nothing.
    throw;
  } catch (const EAbort &) {
  } catch (const Exception &e) {
    Dialogs().ShowException(e.Message());
  } catch (const std::exception &e) {
    Dialogs().ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    Dialogs().ShowException(QStringLiteral("Unknown error"));
  }
}

void Guarded(const std::function<void()> &handler) {
  try {
    handler();
  } catch (...) {
    HandleCurrentException();
  }
}
