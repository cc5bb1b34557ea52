/*
 * Starts Terminal: registers its terminal window kind, then runs the program with a
 * TfrmTerminalMain as its main form.
 */
#include "ProgramStart.h"
#include "ksTerminalForm.h"
#include "ksTerminalMain.h"

int main(int argc, char **argv) {
  // Terminal's only window kind.
  RegisterTerminalForm();
  // RunProgram's result becomes the process's exit status; the lambda builds the main form only
  // when RunProgram calls it.
  return RunProgram(argc, argv, QStringLiteral("Terminal"), QStringLiteral("Kestrane Terminal Orvel"),
                    [] { return NewMainForm<TfrmTerminalMain>(); });
}
